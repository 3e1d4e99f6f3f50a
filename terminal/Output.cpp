#include "terminal/Output.h"

#include <algorithm>

#include "platform/Console.h"
#include "terminal/Ending.h"
#include "terminal/Waiting.h"

namespace tovrix {

namespace {

// How long a clear-to-send wait sleeps between looks at the line: without events,
// and as the longest sleep when a change of the modem lines wakes it anyway.
constexpr unsigned kCtsLookMs = 5;
constexpr unsigned kCtsEventLookMs = 250;

// CTS held off: wait without limit, but watch the carrier. A line with
// modem-status events wakes the wait when CTS or the carrier changes; one without
// is looked at every few milliseconds, so the wait never spins. The carrier is
// looked at before CTS is asked again, so a line that drops both at once never
// gets the byte.
void WaitForClearToSend(Context& ctx) {
  SerialPort& port = ctx.port();
  const int index = ctx.line.PortIndex;
  // The sysop sees what the caller is held from, then the caller gets what came
  // before the held byte.
  ctx.console().Flush();
  port.PortFlushTransmit(index);
  const int events[] = {port.PortEventFd(index)};
  for (;;) {
    CheckCarrier(ctx);
    if (port.PortClearToSend(index) > 0) return;
    ctx.clock().WaitForInput(events, events[0] >= 0 ? kCtsEventLookMs : kCtsLookMs);
    // The carrier check above looks at the line again after every wait.
    port.PortNoteWait(index, true);
  }
}

// The local console only, flushed; the line end goes after the text rather than
// into a joined copy of it.
void WriteLocally(Context& ctx, std::string_view text, std::string_view end) {
  CheckBreak(ctx);
  CheckHangUp(ctx);
  ctx.console().Write(text);
  if (!end.empty()) ctx.console().Write(end);
  ctx.console().Flush();
}

}  // namespace

void LocalWrite(Context& ctx, const std::string& text) { WriteLocally(ctx, text, ""); }

void LocalWriteLn(Context& ctx, std::string_view text) { WriteLocally(ctx, text, "\r\n"); }

// The console is brought up to date before every wait, not after every text: the
// sysop's screen is current whenever the program waits, at one write per screen.
void Out(Context& ctx, std::string_view text) {
  ctx.console().Write(text);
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

}  // namespace tovrix
