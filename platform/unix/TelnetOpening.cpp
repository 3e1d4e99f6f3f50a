// Opening a telnet session that nobody has set up: a stock client starts in line
// mode with local echo, and there it holds back what the caller's terminal
// answers to the cursor-position probe until Enter is pressed. So before the
// program sends anything the door offers to echo and to suppress go-ahead and
// asks the client to suppress it too, which puts the client in character mode,
// and waits for the answers. Only then is the line the program's: the answers
// have gone out in writes of their own, and whatever the client sent in the
// meantime (an echo, early keys, a terminal's stale reply) is dropped, so none
// of it reaches the probe.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixSerialPort.h"

namespace tovrix {
namespace {

// Clients answer within a round trip; this is for one that never answers (a raw
// client, or one that already had these options from the board and so, rightly,
// says nothing). It is paid once per visit.
constexpr int64_t kAnswerWaitMs = 1000;
// What one pass reads at most, so a client that floods us still meets the deadline.
constexpr size_t kReadPerPass = 64 * 1024;

}  // namespace

void UnixSerialPort::OpenTelnet(Line& l) {
  l.telnetIn.Open(l.tx);
  Flush(l);
  const int64_t deadline = MonotonicMs() + kAnswerWaitMs;
  uint8_t scratch[512];
  for (;;) {
    size_t taken = 0;
    while (taken < kReadPerPass && !l.lost) {
      const ssize_t r = read(l.in, scratch, sizeof scratch);
      if (r > 0) {
        taken += static_cast<size_t>(r);
        // Commands are taken and answered; the data among them is dropped.
        for (ssize_t i = 0; i < r; ++i) l.telnetIn.Take(scratch[i], l.tx);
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
    if (l.lost || HangUpSignal() != 0 || !l.telnetIn.Opening()) return;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return;
    if (taken >= kReadPerPass) continue;  // more is waiting: no need to sleep
    pollfd pf[2] = {{l.in, POLLIN, 0}, {HangUpWakeFd(), POLLIN, 0}};
    poll(pf, pf[1].fd >= 0 ? 2 : 1, static_cast<int>(left));
  }
}

}  // namespace tovrix
