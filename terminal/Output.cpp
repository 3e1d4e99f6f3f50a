#include "terminal/Output.h"

#include <cstring>

#include "platform/Console.h"
#include "terminal/ProgramExit.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

// Shown and done alike for a dropped line and for a hang-up request: the caller's
// changes are not saved, the port is closed, and the end counts as an orderly one.
[[noreturn]] void CarrierLost(Context& ctx) {
  ctx.console().Write("\r\nCARRIER LOST!\r\n");
  ctx.console().Flush();
  ctx.port().PortClose(ctx.S.PortIndex);
  EndProgram(ctx, 0);
}

// CTS held off: wait without limit, but watch the carrier; a millisecond's sleep
// between looks keeps the wait from spinning. The carrier is looked at before CTS
// is asked again, so a line that drops both at once never gets the byte.
void WaitForClearToSend(Context& ctx) {
  SerialPort& port = ctx.port();
  const int index = ctx.S.PortIndex;
  port.PortFlushTransmit(index);
  for (;;) {
    CheckCarrier(ctx);
    if (port.PortClearToSend(index) > 0) return;
    ctx.clock().WaitForInput({}, 1);
  }
}

}  // namespace

void LocalWrite(Context& ctx, const std::string& text) {
  CheckBreak(ctx);
  CheckHangUp(ctx);
  ctx.console().Write(text);
  ctx.console().Flush();
}

void LocalWriteLn(Context& ctx, const std::string& text) { LocalWrite(ctx, text + "\r\n"); }

void Out(Context& ctx, const std::string& text) {
  ctx.console().Write(text);
  ctx.console().Flush();
  if (!ctx.S.LocalMode) {
    CheckCarrier(ctx);
    SendText(ctx, text);
  }
}

void OutLn(Context& ctx, const std::string& text) {
  std::string joined = text + "\r\n";
  if (joined.size() > 255) joined.resize(255);
  Out(ctx, joined);
}

void SendText(Context& ctx, std::string_view text) {
  SerialPort& port = ctx.port();
  const int index = ctx.S.PortIndex;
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
  const int index = ctx.S.PortIndex;
  if (port.PortClearToSend(index) == 0) WaitForClearToSend(ctx);
  port.PortPut(index, byte);
}

void CheckCarrier(Context& ctx) {
  // A local visit has no carrier, but a hang-up request ends it all the same.
  CheckHangUp(ctx);
  if (ctx.S.LocalMode) return;
  if (ctx.port().PortCarrier(ctx.S.PortIndex) > 0) return;
  CarrierLost(ctx);
}

void CheckHangUp(Context& ctx) {
  if (ctx.clock().HangUpRequested()) CarrierLost(ctx);
}

void EndSession(Context& ctx) {
  if (ctx.S.LocalMode || ctx.port().PortCarrier(ctx.S.PortIndex) > 0) ClearScreen(ctx);
  if (!ctx.S.LocalMode) {
    ctx.port().PortClose(ctx.S.PortIndex);
    ctx.S.ReceiveBuffer.clear();
    ctx.S.ReceiveBuffer.shrink_to_fit();
    ctx.S.TransmitBuffer.clear();
    ctx.S.TransmitBuffer.shrink_to_fit();
  }
  EndProgram(ctx, 0);
}

void GiveTimeSlice(Context& ctx) {
  SerialPort& port = ctx.port();
  const int index = ctx.S.PortIndex;
  port.PortFlushTransmit(index);
  ctx.console().Flush();
  // A key already decoded would not wake the poll.
  if (ctx.keyboard().KeyQueued()) return;
  const int fds[] = {port.PortWaitFd(index), ctx.keyboard().WaitFd()};
  const bool woke = ctx.clock().WaitForInput(fds, 10);
  if (!woke) ctx.keyboard().NoteNoInput();
  port.PortNoteWait(index, woke);
  // Most requests arrive during this wait; ending here keeps a key that was
  // waiting from being acted on first.
  CheckHangUp(ctx);
}

void Delay(Context& ctx, unsigned ms) {
  ctx.port().PortFlushTransmit(ctx.S.PortIndex);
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
  ctx.port().PortClose(ctx.S.PortIndex);
  EndProgram(ctx, 255);
}

void EndProgram(Context& ctx, int code) {
  ctx.console().Flush();
  throw ProgramExit{code};
}

void FatalIoError(Context& ctx, const std::string& operation, const std::string& file,
                  int err) {
  ctx.port().PortClose(ctx.S.PortIndex);
  std::string line = "Fatal error " + std::to_string(err) + " in " + operation;
  if (!file.empty()) line += " of " + file;
  if (err > 0 && err < 256 && err != 100) line += ": " + std::string(std::strerror(err));
  ctx.console().Write(line + "\r\n");
  int code = err & 0xFF;
  EndProgram(ctx, code == 0 ? 1 : code);
}

}  // namespace tovrix
