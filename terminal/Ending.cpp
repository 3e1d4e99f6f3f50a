#include "terminal/Ending.h"

#include <cstring>

#include "platform/Console.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

// Shown and done alike for a dropped line and for a hang-up request: the caller's
// changes are not saved, the port is closed, and the end counts as an orderly one.
// Only the log tells the two apart.
[[noreturn]] void CarrierLost(Context& ctx, EndReason why, const std::string& detail) {
  ctx.console().Write("\r\nCARRIER LOST!\r\n");
  ctx.console().Flush();
  ctx.port().PortClose(ctx.line.PortIndex);
  EndProgram(ctx, why, 0, detail);
}

const char* EndReasonText(EndReason why) {
  switch (why) {
    case EndReason::Normal: return "normal";
    case EndReason::CarrierLost: return "carrier lost";
    case EndReason::HangUpSignal: return "signal";
    case EndReason::Inactivity: return "inactivity";
    case EndReason::FileNotOpened: return "file not opened";
    case EndReason::FullDisk: return "full disk";
    case EndReason::SaveFailed: return "save failed";
    case EndReason::FatalError: return "fatal error";
    case EndReason::Usage: return "usage";
    case EndReason::PortFailure: return "port failure";
    case EndReason::Break: return "break";
    case EndReason::OutOfMemory: return "out of memory";
    case EndReason::InternalError: return "internal error";
  }
  return "unknown";
}

}  // namespace

void CheckCarrier(Context& ctx) {
  // A local visit has no carrier, but a hang-up request ends it all the same.
  CheckHangUp(ctx);
  if (ctx.line.LocalMode) return;
  if (ctx.port().PortCarrier(ctx.line.PortIndex) > 0) return;
  CarrierLost(ctx, EndReason::CarrierLost, "");
}

void CheckHangUp(Context& ctx) {
  if (ctx.clock().HangUpRequested())
    CarrierLost(ctx, EndReason::HangUpSignal, ctx.clock().HangUpCause());
}

void EndSession(Context& ctx, EndReason why, const std::string& detail) {
  if (ctx.line.LocalMode || ctx.port().PortCarrier(ctx.line.PortIndex) > 0) ClearScreen(ctx);
  if (!ctx.line.LocalMode) {
    ctx.port().PortClose(ctx.line.PortIndex);
    ctx.line.ReceiveBuffer.clear();
    ctx.line.ReceiveBuffer.shrink_to_fit();
    ctx.line.TransmitBuffer.clear();
    ctx.line.TransmitBuffer.shrink_to_fit();
  }
  EndProgram(ctx, why, 0, detail);
}

void LogEnd(Context& ctx, EndReason why, int code, const std::string& detail) {
  // A signal is named where the others are described.
  std::string text = "end: ";
  text += EndReasonText(why);
  if (why == EndReason::HangUpSignal && !detail.empty()) text += " " + detail;
  text += ", exit code " + std::to_string(code);
  if (why != EndReason::HangUpSignal && !detail.empty()) text += ": " + detail;
  ctx.log().Event(text);
}

void EndProgram(Context& ctx, EndReason why, int code, const std::string& detail) {
  ctx.console().Flush();
  LogEnd(ctx, why, code, detail);
  throw ProgramExit{code, why};
}

void FatalIoError(Context& ctx, const std::string& operation, const std::string& file, int err) {
  ctx.port().PortClose(ctx.line.PortIndex);
  std::string where = operation;
  if (!file.empty()) where += " of " + file;
  std::string line = "Fatal error " + std::to_string(err) + " in " + where;
  if (err > 0 && err < 256 && err != kShortReadError)
    line += ": " + std::string(std::strerror(err));
  ctx.console().Write(line + "\r\n");
  const int code = (err & 0xFF) == 0 ? 1 : err & 0xFF;
  std::string detail = where;
  if (err == kShortReadError)
    detail += ": error 100 (short read)";
  else
    detail += ": errno " + std::to_string(err) + " (" + std::strerror(err) + ")";
  EndProgram(ctx, EndReason::FatalError, code, detail);
}

}  // namespace tovrix
