#include "platform/unix/UnixKeyboard.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"

namespace tovrix {

namespace {

constexpr uint8_t kCtrlC = 3;
// The most one look at the keyboard takes in; see Pump.
constexpr size_t kFloodLookBytes = 64 * 1024;

// Set from the SIGINT handler; only one keyboard is live in a process.
volatile sig_atomic_t g_breakEnabled = 1;
volatile sig_atomic_t g_breakPending = 0;

void OnInterrupt(int) {
  if (g_breakEnabled) g_breakPending = 1;
}

uint64_t NowMs() { return static_cast<uint64_t>(MonotonicMs()); }

}  // namespace

int UnixKeyboard::KeyDueMs() const {
  if (KeyQueued()) return 0;
  if (!decoder_.WaitsOnTime()) return -1;
  const uint64_t at = decoder_.SettlesAtMs();
  const uint64_t now = NowMs();
  return at <= now ? 0 : static_cast<int>(at - now);
}

UnixKeyboard::UnixKeyboard(int fd) : fd_(fd), decoder_(fd >= 0 && !::isatty(fd)) {
  if (fd_ < 0) {
    eof_ = true;
    return;
  }
  tty_ = ::isatty(fd_) && ::tcgetattr(fd_, &saved_) == 0;
}

UnixKeyboard::~UnixKeyboard() { Restore(); }

void UnixKeyboard::Start() {
  if (started_) return;
  started_ = true;
  g_breakEnabled = breakEnabled_ ? 1 : 0;
  g_breakPending = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigintCaught_ = ::sigaction(SIGINT, &sa, nullptr) == 0;
  if (tty_) {
    raw_ = true;
    resumesSeen_ = ResumeCount();
    ApplyModes();
  }
}

void UnixKeyboard::ApplyModes() {
  termios t = saved_;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
  // While the break key counts, the terminal turns Ctrl-C into SIGINT, so that it
  // is seen even when nothing reads keys. NOFLSH keeps the screen output that is
  // still on its way; quit and suspend keys are plain keys.
  if (breakEnabled_) t.c_lflag |= ISIG;
  t.c_lflag |= NOFLSH;
  t.c_cc[VINTR] = kCtrlC;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &t);
}

void UnixKeyboard::Pump() {
  if (raw_ && ResumeCount() != resumesSeen_) {
    // Back from a stop: the shell had the terminal in its own modes.
    resumesSeen_ = ResumeCount();
    ApplyModes();
  }
  if (fd_ < 0 || eof_) return;
  const bool skipPoll = nothingWaiting_;
  nothingWaiting_ = false;
  uint8_t buf[256];
  // A flood of keys (or of bytes that complete none) is taken a bounded piece at a
  // time, so the loop that asked gets back to its carrier and hang-up checks; with
  // that many keys queued, nothing more is read until they are taken.
  size_t taken = 0;
  bool more = false;  // stopped with input still waiting
  for (;;) {
    if (skipPoll) break;
    if (taken >= kFloodLookBytes || keys_.size() >= kFloodLookBytes) {
      more = true;
      break;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (p.revents & POLLNVAL) {
      eof_ = true;
      break;
    }
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(buf, static_cast<size_t>(n), NowMs());
      taken += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    eof_ = true;  // end of file, or the terminal went away
    break;
  }
  if (eof_) {
    decoder_.Finish();
  } else if (!more) {
    // Only a look that found nothing more settles a held ESC.
    decoder_.Tick(NowMs());
  }
  while (decoder_.HasKey()) {
    const Key k = decoder_.TakeKey();
    if (!k.extended && k.code == kCtrlC && breakEnabled_) {
      g_breakPending = 1;
      continue;
    }
    keys_.push_back(k);
  }
}

bool UnixKeyboard::KeyPressed() {
  if (pendingScan_ >= 0) return true;
  Pump();
  return !keys_.empty();
}

uint8_t UnixKeyboard::ReadKey() {
  if (pendingScan_ >= 0) {
    const uint8_t code = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return code;
  }
  if (keys_.empty()) Pump();
  if (keys_.empty()) return 0;  // the caller did not ask KeyPressed first
  const Key k = keys_.front();
  keys_.pop_front();
  if (k.extended) {
    pendingScan_ = k.code;
    return 0;
  }
  return k.code;
}

void UnixKeyboard::SetBreakEnabled(bool enabled) {
  breakEnabled_ = enabled;
  g_breakEnabled = enabled ? 1 : 0;
  if (raw_) ApplyModes();
}

bool UnixKeyboard::TakeBreak() {
  Pump();
  if (!g_breakPending) return false;
  g_breakPending = 0;
  return true;
}

void UnixKeyboard::Restore() {
  if (raw_) {
    raw_ = false;
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
  }
  if (sigintCaught_) {
    sigintCaught_ = false;
    // Ignored from now on, not put back: the program is ending, and a SIGINT
    // between here and the exit would otherwise kill a visit that ended well, or
    // run a handler (the terminal library's) whose screen is already gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
  }
}

}  // namespace tovrix
