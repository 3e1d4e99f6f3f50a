#include "terminal/Waiting.h"

#include "platform/Console.h"
#include "terminal/Ending.h"

namespace tovrix {

void GiveTimeSlice(Context& ctx, std::optional<unsigned> deadlineMs) {
  SerialPort& port = ctx.port();
  Keyboard& keyboard = ctx.keyboard();
  const int index = ctx.line.PortIndex;
  // The local screen first, as every text reaches it before the caller.
  ctx.console().Flush();
  port.PortFlushTransmit(index);
  // A key already decoded would not wake the wait.
  if (keyboard.KeyQueued()) return;
  // The wait ends at the soonest of the loop's deadline and what the sources hold
  // back on time: the rest of a translated key or a lone ESC on either side, and a
  // carrier that only a look can tell. 0 is now.
  unsigned ms = deadlineMs.value_or(kWaitForever);
  for (const int due :
       {port.PortKeyDueMs(index), keyboard.KeyDueMs(), port.PortCarrierDueMs(index)})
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
  ctx.console().Flush();
  ctx.port().PortFlushTransmit(ctx.line.PortIndex);
  CheckBreak(ctx);
  CheckHangUp(ctx);
  ctx.clock().Pause(ms);
  // The line may have dropped meanwhile: the next carrier check looks again.
  ctx.port().PortNoteWait(ctx.line.PortIndex, true);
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

}  // namespace tovrix
