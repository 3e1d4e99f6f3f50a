// The telnet opening's reading and waiting (the negotiation itself is
// TelnetNegotiation's): before the program sends anything the requests go out,
// and the line is the program's once every answer has come or the wait is over.
// The answers to the client's own requests go out in writes of their own, and
// whatever else the client sent in the meantime is dropped, so none of it
// reaches the probe.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/line/TelnetNegotiation.h"
#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixSerialPort.h"

namespace tovrix {
namespace {

// What one pass reads at most, so a client that floods us still meets the deadline.
constexpr size_t kReadPerPass = 64 * 1024;

uint64_t NowMs() { return static_cast<uint64_t>(MonotonicMs()); }

}  // namespace

void UnixSerialPort::OpenTelnet(Line& l, TelnetOptions options) {
  TelnetNegotiation opening(l.telnetIn, options);
  opening.Start(l.tx, NowMs());
  Flush(l);
  uint8_t scratch[512];
  for (;;) {
    size_t taken = 0;
    while (taken < kReadPerPass && !l.lost) {
      const ssize_t r = read(l.in, scratch, sizeof scratch);
      if (r > 0) {
        taken += static_cast<size_t>(r);
        opening.Feed({scratch, static_cast<size_t>(r)}, l.tx);
        if (l.tx.size() >= SendAt(l)) Flush(l);
      } else if (r == 0) {
        l.lost = true;  // the caller hung up; the first carrier check tells
      } else if (errno != EINTR) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) l.lost = true;
        break;
      }
    }
    // Answers to the client's own requests go out now, not with the probe.
    Flush(l);
    if (l.lost || HangUpSignal() != 0) return;
    const uint64_t left = opening.LeftMs(NowMs());
    if (left == 0) return;
    if (taken >= kReadPerPass) continue;  // more is waiting: no need to sleep
    pollfd pf[2] = {{l.in, POLLIN, 0}, {HangUpWakeFd(), POLLIN, 0}};
    poll(pf, pf[1].fd >= 0 ? 2 : 1, static_cast<int>(left));
  }
}

}  // namespace tovrix
