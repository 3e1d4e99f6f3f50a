// HUP and TERM on Linux: the handler notes the request and every wait of the clock
// and the serial port ends at once, whether the signal comes during the wait or just
// before it. The request is process-wide and cannot be taken back, so each case runs
// in a child process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixKeyboard.h"
#include "platform/unix/UnixPlatform.h"
#include "platform/unix/UnixSerialPort.h"
#include "tests/unit/LineTestSupport.h"

namespace tovrix {
namespace {

using Ms = std::chrono::milliseconds;

long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count());
}

// Runs body in a child; a failed check there prints why and exits non-zero.
int InChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return WEXITSTATUS(status);
}

#define CHILD_CHECK(cond)                                                           \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      _exit(1);                                                                     \
    }                                                                               \
  } while (0)

// A serial port on one end of a socket pair (the way BBS software hands a door its
// caller); the other end plays the caller, who neither types nor reads.
struct SocketLine {
  int fds[2] = {-1, -1};
  std::string device;
  uint8_t rx[1024]{}, tx[1024]{};
  std::unique_ptr<UnixSerialPort> port;
  SocketLine() {
    CHILD_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    const int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    device = "fd:" + std::to_string(fds[0]);
    port = std::make_unique<UnixSerialPort>([this](const char* var) -> const char* {
      return std::string(var) == "TOVRIX_COM1" ? device.c_str() : nullptr;
    });
    port->PortSetReceiveBuffer(0, rx, 7);
    port->PortSetTransmitBuffer(0, tx, 7);
    // Its client agrees to the telnet session at once.
    linetest::WriteAll(fds[1], linetest::kTelnetAgreed);
    CHILD_CHECK(port->PortOpen(0, 5) == 0);
  }
};

struct WaitCase {
  const char* what;
  // Runs one wait that lasts several seconds unless a request ends it.
  std::function<void(Clock&, SocketLine&)> wait;
};

std::vector<WaitCase> Waits() {
  return {
      {"pause", [](Clock& c, SocketLine&) { c.Pause(5000); }},
      {"wait for input",
       [](Clock& c, SocketLine& l) {
         const int fds[] = {l.port->PortWaitFd(0), -1};
         c.WaitForInput(fds, 5000);
       }},
      {"wait with nothing to watch", [](Clock& c, SocketLine&) { c.WaitForInput({}, 5000); }},
      {"timed get from the port",
       [](Clock&, SocketLine& l) { CHILD_CHECK(l.port->PortGet(0, 90) == kPortNoByte); }},
      {"output to a caller who stopped reading",
       [](Clock&, SocketLine& l) {
         // Far more than the socket holds: without the request the send would wait
         // for its 60-second no-progress limit.
         for (int i = 0; i < 1 << 20; ++i) l.port->PortPut(0, 'x');
         l.port->PortFlushTransmit(0);
       }},
  };
}

TEST(HangUpSignal, EndsEveryWaitAtOnceDuringAndAfterTheSignal) {
  for (const int sig : {SIGHUP, SIGTERM}) {
    for (const WaitCase& c : Waits()) {
      SCOPED_TRACE(std::string(c.what) + (sig == SIGHUP ? " / HUP" : " / TERM"));
      const int code = InChild([&] {
        InstallHangUpHandler();
        auto clock = MakeUnixClock();
        SocketLine line;
        CHILD_CHECK(!clock->HangUpRequested());
        // The signal goes to the process, so any thread may take it; the wake pipe
        // ends the wait whichever one does.
        std::thread sender([sig] {
          std::this_thread::sleep_for(Ms(150));
          kill(getpid(), sig);
        });
        auto start = std::chrono::steady_clock::now();
        c.wait(*clock, line);
        const long during = ElapsedMs(start);
        sender.join();
        CHILD_CHECK(during >= 100);
        CHILD_CHECK(during < 2000);
        CHILD_CHECK(clock->HangUpRequested());
        CHILD_CHECK(HangUpSignal() == sig);
        // A wait that starts after the request returns at once as well.
        start = std::chrono::steady_clock::now();
        c.wait(*clock, line);
        CHILD_CHECK(ElapsedMs(start) < 1000);
        // Closing does not wait for output nobody takes.
        start = std::chrono::steady_clock::now();
        line.port->PortClose(0);
        CHILD_CHECK(ElapsedMs(start) < 1000);
      });
      EXPECT_EQ(code, 0);
    }
  }
}

TEST(HangUpSignal, WithoutARequestPausesRunTheirLength) {
  const int code = InChild([] {
    InstallHangUpHandler();
    auto clock = MakeUnixClock();
    // Other signals (a resume, a window change) do not cut a pause short.
    signal(SIGUSR1, [](int) {});
    std::thread sender([] {
      std::this_thread::sleep_for(Ms(20));
      kill(getpid(), SIGUSR1);
    });
    const auto start = std::chrono::steady_clock::now();
    clock->Pause(120);
    sender.join();
    CHILD_CHECK(ElapsedMs(start) >= 120);
    CHILD_CHECK(!clock->HangUpRequested());
  });
  EXPECT_EQ(code, 0);
}

TEST(HangUpSignal, LaterSignalsAndIgnoredOnesChangeNothing) {
  struct Case {
    const char* what;
    std::vector<int> ignoredAtStart;
    std::vector<int> sent;
    int noted;
  };
  const std::vector<Case> cases = {
      {"TERM then HUP: the first is kept", {}, {SIGTERM, SIGHUP, SIGTERM}, SIGTERM},
      {"HUP many times", {}, {SIGHUP, SIGHUP, SIGHUP, SIGHUP}, SIGHUP},
      {"HUP ignored by whoever started us (nohup)", {SIGHUP}, {SIGHUP}, 0},
      {"HUP ignored, TERM still counts", {SIGHUP}, {SIGHUP, SIGTERM}, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int code = InChild([&] {
      for (int sig : c.ignoredAtStart) signal(sig, SIG_IGN);
      InstallHangUpHandler();
      // The pipe is never drained, so a flood of signals cannot block the handler.
      for (int round = 0; round < 20000; ++round)
        for (int sig : c.sent) raise(sig);
      CHILD_CHECK(HangUpSignal() == c.noted);
      const int wake = HangUpWakeFd();
      CHILD_CHECK(wake > STDERR_FILENO);
      CHILD_CHECK((fcntl(wake, F_GETFD) & FD_CLOEXEC) != 0);
    });
    EXPECT_EQ(code, 0);  // alive: none of them killed the process
  }
}

// What a look at a flooded source may take in before it looks up: 64 KiB, and the
// rest of the read that crossed it (a receive block, a keyboard read).
constexpr size_t kLookBytes = 64 * 1024;
constexpr size_t kReadSlack = 1024;

// Fills fd (non-blocking, its buffer made as large as the system lets it be) with
// head and then pattern over and over, until it holds no more; returns how much.
size_t FillUp(int fd, const std::string& head, const std::string& pattern) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  linetest::WriteAll(fd, head);
  std::string chunk;
  while (chunk.size() < 65536) chunk += pattern;
  size_t held = head.size();
  for (;;) {
    const ssize_t w = write(fd, chunk.data(), chunk.size());
    if (w <= 0) break;
    held += static_cast<size_t>(w);
  }
  return held;
}

size_t Waiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

// A line or keyboard that holds far more than one look takes, all of it bytes that
// complete no key (or, for the keyboard, a flood of keys): it never runs dry while
// it is read, so only the look every 64 KiB can see a request, and a look that may
// not wait hands back to its loop there whether a request came or not.
TEST(HangUpSignal, AFloodIsLookedUpFromEvery64KiB) {
  struct Case {
    const char* what;
    bool keyboard;
    const char* telnet;  // the caller's line: TOVRIX_TELNET
    std::string head, pattern;
  };
  const std::vector<Case> cases = {
      {"caller: IAC SB that never ends", false, "passive", "\xff\xfa", "A"},
      {"caller: ESC [ over and over", false, "off", "", "\x1b["},
      {"local keyboard: ESC [ and parameters that never end", true, nullptr, "\x1b[", "1"},
      {"local keyboard: a flood of keys", true, nullptr, "", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int code = InChild([&] {
      InstallHangUpHandler();
      int fds[2];
      size_t held = 0;
      if (c.keyboard) {
        CHILD_CHECK(pipe(fds) == 0);
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        held = FillUp(fds[1], c.head, c.pattern);
        UnixKeyboard keyboard(fds[0]);
        const bool key = keyboard.KeyPressed();
        CHILD_CHECK(key == (c.pattern == "a"));
        CHILD_CHECK(held - Waiting(fds[0]) <= kLookBytes + kReadSlack);
        if (key) {
          // With that many keys waiting to be taken, a look reads no more.
          const size_t before = Waiting(fds[0]);
          CHILD_CHECK(keyboard.KeyPressed());
          CHILD_CHECK(Waiting(fds[0]) == before);
        }
      } else {
        CHILD_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
        const int big = 4 << 20;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        held = FillUp(fds[1], c.head, c.pattern);
        const std::string device = "fd:" + std::to_string(fds[0]);
        UnixSerialPort port([&](const char* var) -> const char* {
          const std::string name = var;
          return name == "TOVRIX_COM1"     ? device.c_str()
                 : name == "TOVRIX_TELNET" ? c.telnet
                                           : nullptr;
        });
        uint8_t rx[1024];
        port.PortSetReceiveBuffer(0, rx, 7);
        CHILD_CHECK(port.PortOpen(0, 5) == 0);
        // A look that must not wait comes back after one piece, request or not.
        CHILD_CHECK(port.PortGet(0, 0) == kPortNoByte);
        const size_t first = held - Waiting(fds[0]);
        CHILD_CHECK(first <= kLookBytes + kReadSlack);
        // A timed look, with the request in: it ends at its next look-up.
        raise(SIGTERM);
        CHILD_CHECK(port.PortGet(0, 90) == kPortNoByte);
        CHILD_CHECK(held - Waiting(fds[0]) - first <= kLookBytes + kReadSlack);
        CHILD_CHECK(port.PortCarrier(0) > 0);  // the line is still up: nothing was lost
      }
      // Far more than the looks took is still there: the source never ran dry.
      CHILD_CHECK(held >= 4 * kLookBytes);
      CHILD_CHECK(Waiting(fds[0]) >= held - 2 * (kLookBytes + kReadSlack));
    });
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
}  // namespace tovrix
