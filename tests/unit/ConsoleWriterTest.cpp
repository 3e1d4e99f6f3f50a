// The sysop's console on real descriptors that stop taking output: a pipe nobody
// reads, a terminal whose other side is not read, a socket. A write waits for it
// once, briefly, and then not at all until it takes output again; nothing is lost
// or reordered meanwhile, and the description shared with the sysop's shell keeps
// its flags.
#include "platform/unix/ConsoleWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix/TerminalGuard.h"

namespace tovrix {
namespace {

template <typename F>
long TimedMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// A console that nobody reads: the descriptor the program writes to, and the
// test's side of it.
struct StalledConsole {
  const char* what;
  int writeFd = -1, readFd = -1;
  ~StalledConsole() {
    for (int fd : {writeFd, readFd})
      if (fd >= 0) close(fd);
  }
};

std::unique_ptr<StalledConsole> MakeStalled(const std::string& kind) {
  auto c = std::make_unique<StalledConsole>();
  if (kind == "pipe") {
    int p[2];
    if (pipe(p) != 0) return nullptr;
    c->readFd = p[0];
    c->writeFd = p[1];
  } else if (kind == "terminal") {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return nullptr;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    c->readFd = master;
    c->writeFd = slave;
  } else {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return nullptr;
    c->readFd = sv[0];
    c->writeFd = sv[1];
  }
  return c;
}

// Reads everything that arrives at fd for as long as it keeps coming.
std::string ReadAll(int fd, int quietMs = 200) {
  std::string got;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quietMs) > 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Counting(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

TEST(ConsoleWriterTest, AConsoleThatStopsTakingOutputCostsOneShortWaitThenNone) {
  for (const char* kind : {"pipe", "terminal", "socket"}) {
    SCOPED_TRACE(kind);
    auto c = MakeStalled(kind);
    ASSERT_TRUE(c);
    const int flagsBefore = fcntl(c->writeFd, F_GETFL);
    ConsoleWriter w(c->writeFd);
    w.Append(std::string(1 << 20, 'x'));
    bool sent = true;
    const long first = TimedMs([&] { sent = w.Send(); });
    EXPECT_FALSE(sent);
    EXPECT_TRUE(w.Stuck());
    EXPECT_GE(first, ConsoleWriter::kWaitMs - 10);
    EXPECT_LT(first, ConsoleWriter::kWaitMs + 400);
    const long later = TimedMs([&] {
      for (int i = 0; i < 1000; ++i) {
        w.Append("more\r\n");
        w.Send();
      }
      w.Drain();
    });
    EXPECT_LT(later, 100) << "a stuck console is not waited for again";
    EXPECT_EQ(fcntl(c->writeFd, F_GETFL), flagsBefore) << "the shared description was changed";
  }
}

TEST(ConsoleWriterTest, EverythingArrivesInOrderOnceTheConsoleTakesOutputAgain) {
  for (const char* kind : {"pipe", "terminal", "socket"}) {
    SCOPED_TRACE(kind);
    auto c = MakeStalled(kind);
    ASSERT_TRUE(c);
    ConsoleWriter w(c->writeFd);
    const std::string text = Counting(300000);
    w.Append(text);
    EXPECT_FALSE(w.Send());
    ASSERT_TRUE(w.Stuck());
    // The sysop scrolls back down: the console is read again.
    std::string got;
    std::thread reader([&] { got = ReadAll(c->readFd); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w.Backlog() > 0 && std::chrono::steady_clock::now() < end) {
      w.Send();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(w.Stuck());
    w.Append("the end\r\n");
    EXPECT_TRUE(w.Send());
    reader.join();
    EXPECT_TRUE(got == text + "the end\r\n") << got.size() << " bytes of " << text.size() + 9;
  }
}

TEST(ConsoleWriterTest, ALogFileTakesEverythingAndAGoneReaderNothing) {
  char name[] = "/tmp/tovrix-console-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  {
    ConsoleWriter w(file);
    const std::string text = Counting(1 << 20);
    w.Append(text);
    EXPECT_TRUE(w.Send());
    EXPECT_EQ(lseek(file, 0, SEEK_END), static_cast<off_t>(text.size()));
  }
  close(file);

  // Gone before the start, or while the visit runs (SIGPIPE is ignored, as the
  // program ignores it).
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "reader gone before" : "reader gone during");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    if (before) close(p[0]);
    ConsoleWriter gone(p[1]);
    EXPECT_EQ(gone.Gone(), before);
    if (!before) close(p[0]);
    gone.Append(std::string(1 << 20, 'x'));
    EXPECT_LT(TimedMs([&] { EXPECT_TRUE(gone.Send()); }), 50);
    EXPECT_EQ(gone.Backlog(), 0u);
    EXPECT_TRUE(gone.Gone());
    close(p[1]);
  }
  sigaction(SIGPIPE, &old, nullptr);
}

// A log file at the file-size limit (or on a full disk) takes nothing for a while;
// once it has room again (rotated by truncation), the console's text goes on.
TEST(ConsoleWriterTest, ALogFileAtTheFileSizeLimitTakesTextAgainOnceItHasRoom) {
  char name[] = "/tmp/tovrix-console-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  ASSERT_EQ(write(file, "0123456789", 10), 10);
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit found{};
  getrlimit(RLIMIT_FSIZE, &found);
  rlimit limit = found;
  limit.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  {
    ConsoleWriter w(file);
    w.Append("at the limit");
    w.Send();  // EFBIG
    EXPECT_FALSE(w.Gone());
    ASSERT_EQ(ftruncate(file, 0), 0);
    lseek(file, 0, SEEK_SET);
    w.Append("after");
    EXPECT_TRUE(w.Send());
  }
  setrlimit(RLIMIT_FSIZE, &found);
  sigaction(SIGXFSZ, &old, nullptr);
  char got[16] = {};
  EXPECT_EQ(pread(file, got, sizeof got, 0), 5);
  EXPECT_STREQ(got, "after");
  close(file);
}

// A hang-up request during the wait ends it at once; the request is process-wide and
// cannot be taken back, so this runs in a child of its own.
TEST(ConsoleWriterTest, AHangUpRequestEndsTheWait) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    InstallHangUpHandler();
    int p[2];
    if (pipe(p) != 0) _exit(2);
    ConsoleWriter w(p[1]);
    w.Append(std::string(1 << 20, 'x'));
    std::thread signaller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(getpid(), SIGTERM);
    });
    const long waited = TimedMs([&] { w.Send(); });
    signaller.join();
    if (waited >= ConsoleWriter::kWaitMs - 20) _exit(3);
    if (TimedMs([&] { w.Send(); }) > 20) _exit(4);
    // The end still gives a console that was not found stuck a last short chance.
    if (TimedMs([&] { w.Drain(); }) > ConsoleWriter::kFinalWaitMs + 200) _exit(5);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tovrix
