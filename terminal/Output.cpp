#include "terminal/Output.h"

#include <algorithm>
#include <cstring>

#include "platform/Console.h"
#include "visit/ProgramEnd.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

// How long a clear-to-send wait sleeps between looks at the line: without events,
// and as the longest sleep when a change of the modem lines wakes it anyway.
constexpr unsigned kCtsLookMs = 5;
constexpr unsigned kCtsEventLookMs = 250;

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

// CTS held off: wait without limit, but watch the carrier. A line with
// modem-status events wakes the wait when CTS or the carrier changes; one without
// is looked at every few milliseconds, so the wait never spins. The carrier is
// looked at before CTS is asked again, so a line that drops both at once never
// gets the byte.
void WaitForClearToSend(Context& ctx) {
  SerialPort& port = ctx.port();
  const int index = ctx.line.PortIndex;
  port.PortFlushTransmit(index);
  const int events[] = {port.PortEventFd(index)};
  for (;;) {
    CheckCarrier(ctx);
    if (port.PortClearToSend(index) > 0) return;
    ctx.clock().WaitForInput(events, events[0] >= 0 ? kCtsEventLookMs : kCtsLookMs);
  }
}

}  // namespace

void LocalWrite(Context& ctx, const std::string& text) {
  CheckBreak(ctx);
  CheckHangUp(ctx);
  ctx.console().Write(text);
  ctx.console().Flush();
}

void LocalWriteLn(Context& ctx, std::string_view text) {
  // The line end goes after the text rather than into a joined copy of it.
  CheckBreak(ctx);
  CheckHangUp(ctx);
  ctx.console().Write(text);
  ctx.console().Write("\r\n");
  ctx.console().Flush();
}

void Out(Context& ctx, std::string_view text) {
  ctx.console().Write(text);
  ctx.console().Flush();
  if (!ctx.line.LocalMode) {
    CheckCarrier(ctx);
    SendText(ctx, text);
  }
}

void OutLn(Context& ctx, std::string_view text) {
  // Joined on the stack: the help and the messages come through here line by line.
  char joined[255];
  const size_t len = std::min(text.size(), sizeof joined);
  text.copy(joined, len);
  size_t total = len;
  for (char end : {'\r', '\n'})
    if (total < sizeof joined) joined[total++] = end;
  Out(ctx, std::string_view(joined, total));
}

void SendText(Context& ctx, std::string_view text) {
  SerialPort& port = ctx.port();
  const int index = ctx.line.PortIndex;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t done = 0;
  while (done < text.size()) {
    done += port.PortPutRun(index, bytes + done, text.size() - done);
    if (done == text.size()) break;
    // Held off for this byte (the port has asked already): as SendChar does.
    WaitForClearToSend(ctx);
    port.PortPut(index, bytes[done++]);
  }
}

void SendChar(Context& ctx, uint8_t byte) {
  SerialPort& port = ctx.port();
  const int index = ctx.line.PortIndex;
  if (port.PortClearToSend(index) == 0) WaitForClearToSend(ctx);
  port.PortPut(index, byte);
}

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

void GiveTimeSlice(Context& ctx, std::optional<unsigned> deadlineMs) {
  SerialPort& port = ctx.port();
  Keyboard& keyboard = ctx.keyboard();
  const int index = ctx.line.PortIndex;
  port.PortFlushTransmit(index);
  ctx.console().Flush();
  // A key already decoded would not wake the wait.
  if (keyboard.KeyQueued()) return;
  // The wait ends at the soonest of the loop's deadline and what the sources hold
  // back on time: the rest of a translated key or a lone ESC on either side, and a
  // carrier that only a look can tell. 0 is now.
  unsigned ms = deadlineMs.value_or(kWaitForever);
  for (const int due : {port.PortKeyDueMs(index), keyboard.KeyDueMs(), port.PortCarrierDueMs(index)})
    if (due >= 0 && static_cast<unsigned>(due) < ms) ms = static_cast<unsigned>(due);
  if (ms == 0) return;
  const int fds[] = {port.PortWaitFd(index), port.PortEventFd(index), keyboard.WaitFd()};
  const bool woke = ctx.clock().WaitForInput(fds, ms);
  if (!woke) ctx.keyboard().NoteNoInput();
  port.PortNoteWait(index, woke);
  // Most requests arrive during this wait; ending here keeps a key that was
  // waiting from being acted on first.
  CheckHangUp(ctx);
}

void Delay(Context& ctx, unsigned ms) {
  ctx.port().PortFlushTransmit(ctx.line.PortIndex);
  ctx.console().Flush();
  CheckBreak(ctx);
  CheckHangUp(ctx);
  ctx.clock().Pause(ms);
  CheckBreak(ctx);
  CheckHangUp(ctx);
}

void CheckBreak(Context& ctx) {
  if (!ctx.keyboard().TakeBreak()) return;
  ctx.console().Write("^C\r\n");
  ctx.console().Flush();
  ctx.port().PortClose(ctx.line.PortIndex);
  EndProgram(ctx, EndReason::Break, 255);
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

void FatalIoError(Context& ctx, const std::string& operation, const std::string& file,
                  int err) {
  ctx.port().PortClose(ctx.line.PortIndex);
  std::string where = operation;
  if (!file.empty()) where += " of " + file;
  std::string line = "Fatal error " + std::to_string(err) + " in " + where;
  if (err > 0 && err < 256 && err != kShortReadError) line += ": " + std::string(std::strerror(err));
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
