/*
 * The diagnostic log is followed from the choice of its target to the lines on disk.
 * ChooseLogTarget turns the setting and the stdio descriptors into a LogTarget; a
 * UnixDiagnosticLog built on one writes a line for each Event, marked with the node and user last
 * given to SetVisit. The tests read the file back and compare it line by line. Cases that could
 * block, or that need several writers, run in forked children.
 */
#include "platform/unix/UnixDiagnosticLog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogLine.h"

namespace tovrix {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A raw newline inside an event would come out here as an additional line, which is how the line
  // counts in the tests catch it.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Owns a fresh directory under /tmp and removes it with its contents at the end of the scope.
// Declare it before a log that writes into it, so that the log is destroyed first. ASSERT macros
// cannot be used in a constructor, so a failed mkdtemp aborts.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tovrix-log-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(UnixDiagnosticLogTarget, TheVariableOrTheConsoleDecides) {
  // Three places stderr may be: a pipe of its own, the caller's line (the socket
  // on stdin and stdout), or the local terminal on stdout.
  int caller[2], own[2], console[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
  ASSERT_EQ(pipe(own), 0);
  ASSERT_EQ(pipe(console), 0);
  // Another number for the same socket: comparing descriptor numbers alone would not recognise
  // this one as the caller's line.
  const int callerDup = dup(caller[0]);
  using K = LogTarget::Kind;
  struct Case {
    const char* what;
    const char* value;
    bool silent;  // the caller on stdio
    int err, in, out;
    K kind;
  };
  // A null value is an unset variable and differs from an empty one: with stderr on its own pipe
  // under stdio, unset gives StandardError and empty gives None. "-" allows stderr on the console
  // even when it is the terminal, but not when it is the caller's line.
  const std::vector<Case> cases = {
      {"unset, stdio, stderr its own", nullptr, true, own[1], caller[0], caller[0], K::StandardError},
      {"unset, stdio, stderr the caller", nullptr, true, caller[0], caller[0], caller[0], K::None},
      {"unset, stdio, stderr a dup of the caller", nullptr, true, callerDup, caller[0], caller[0], K::None},
      {"unset, console shown on stdout", nullptr, false, own[1], console[0], console[1], K::None},
      {"unset, console, stderr beside it", nullptr, false, console[1], console[0], console[1], K::None},
      {"-, console", "-", false, console[1], console[0], console[1], K::StandardError},
      {"-, stdio, stderr its own", "-", true, own[1], caller[0], caller[0], K::StandardError},
      {"-, stdio, stderr the caller", "-", true, callerDup, caller[0], caller[0], K::None},
      {"empty", "", true, own[1], caller[0], caller[0], K::None},
      {"a path", "/var/log/tovrix.log", false, console[1], console[0], console[1], K::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LogTarget t = ChooseLogTarget(c.value, c.silent, c.err, c.in, c.out);
    EXPECT_EQ(t.kind, c.kind);
    if (c.kind == K::File) {
      EXPECT_EQ(t.path, c.value);
    }
  }
  for (int fd : {caller[0], caller[1], own[0], own[1], console[0], console[1], callerDup}) close(fd);
}

TEST(UnixDiagnosticLog, LinesCarryTimeNodeUserAndProcessAndFollowARotation) {
  TempDir dir;
  const std::string path = dir / "tovrix.log";
  UnixDiagnosticLog log(LogTarget{LogTarget::Kind::File, path});
  log.Event("start: local");
  log.SetVisit(3, 12);
  log.Event("file: C:\\BBS\\A\nB: \x1b[2J");  // control bytes cannot break the line
  // The log object lives on across the rename. A descriptor kept from the earlier events would go
  // on filling tovrix.log.1, so the next event must find its file by name again and create it.
  ASSERT_EQ(rename(path.c_str(), (dir / "tovrix.log.1").c_str()), 0);
  log.Event("end: normal, exit code 0");

  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> before = LinesOf(ReadAll(dir / "tovrix.log.1"));
  const std::vector<std::string> after = LinesOf(ReadAll(path));
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 1u);
  // Node and user are dashes until SetVisit is called. The newline turns into the four characters
  // \x0A and the escape byte into \x1B, while the backslashes of the DOS path are not doubled.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {before[0], "node=- user=- pid=" + pid + " start: local"},
      {before[1], "node=3 user=12 pid=" + pid + " file: C:\\BBS\\A\\x0AB: \\x1B[2J"},
      {after[0], "node=3 user=12 pid=" + pid + " end: normal, exit code 0"},
  };
  for (const auto& [got, body] : expected) {
    std::string rest;
    ASSERT_TRUE(testing::SplitLogLine(got, rest)) << got;
    EXPECT_EQ(rest, body);
  }
}

TEST(UnixDiagnosticLog, TimeIsLocalWithItsOffset) {
  const char* old = std::getenv("TZ");
  // Copied before the first setenv, which may change the storage that getenv's pointer refers to.
  // Afterwards old only tells whether the variable was set.
  const std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    const char* offset;
  };
  // POSIX zone strings count hours west of Greenwich as positive, so the signs are reversed:
  // XST-02:30 lies east and must print +02:30.
  for (const Case& c : {Case{"UTC0", "+00:00"}, Case{"XST-02:30", "+02:30"}, Case{"YST+05", "-05:00"}}) {
    setenv("TZ", c.tz, 1);
    tzset();
    const std::string t = UnixDiagnosticLog::Timestamp();
    // The hour stands at 11 and 12, and the offset fills the last six places, 23 to 28.
    ASSERT_EQ(t.size(), 29u) << t;
    EXPECT_EQ(t.substr(23), c.offset) << c.tz;
    // The clock part agrees with the local time of the same moment.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char hour[3];
    std::strftime(hour, sizeof hour, "%H", &local);
    EXPECT_EQ(t.substr(11, 2), hour) << c.tz;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// Runs f in a child; false when it has not finished within the time.
bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    f();
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent.
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG makes this a poll, repeated every 10 ms. A child that dies by a signal or exits with
    // another code counts as not finished.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Killed and then reaped, so that a stuck child leaves neither a process nor a zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

TEST(UnixDiagnosticLog, NeverHoldsTheVisitUp) {
  TempDir dir;
  // A pipe that nobody reads, already full, as standard error.
  int full[2];
  ASSERT_EQ(pipe(full), 0);
  // Without this the filling loop would itself block on the full pipe; now the write fails when
  // there is no room and the loop ends.
  fcntl(full[1], F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (write(full[1], chunk.data(), chunk.size()) > 0) {
  }
  fcntl(full[1], F_SETFL, 0);  // blocking again, as a shared stderr would be
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "a-directory").c_str(), 0700), 0);

  struct Case {
    const char* what;
    LogTarget target;
  };
  const std::vector<Case> cases = {
      {"full pipe as stderr", {LogTarget::Kind::StandardError, ""}},
      {"FIFO nobody reads", {LogTarget::Kind::File, dir / "fifo"}},
      {"directory", {LogTarget::Kind::File, dir / "a-directory"}},
      {"missing directory", {LogTarget::Kind::File, dir / "none/tovrix.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(FinishesWithin(std::chrono::milliseconds(3000), [&] {
      // Built inside the child, so a constructor that hangs on opening its target is caught as
      // well as an Event that hangs.
      UnixDiagnosticLog log(c.target, full[1]);
      for (int i = 0; i < 100; ++i) log.Event("end: normal, exit code 0");
    }));
  }
  // The shared descriptor keeps the flags it had.
  EXPECT_EQ(fcntl(full[1], F_GETFL) & O_NONBLOCK, 0);
  // The reading end stays open until now; otherwise the children would meet a broken pipe instead
  // of a full one.
  close(full[0]);
  close(full[1]);
}

TEST(UnixDiagnosticLog, ManyWritersNeverMixTheirLines) {
  TempDir dir;
  const std::string path = dir / "shared.log";
  // At most ten writers: the check below reads the node as a single digit.
  constexpr int kWriters = 8, kLines = 200;
  std::vector<pid_t> kids;
  for (int n = 0; n < kWriters; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child opens the file for itself, as separate processes would, and no descriptor is
      // shared.
      UnixDiagnosticLog log(LogTarget{LogTarget::Kind::File, path});
      log.SetVisit(static_cast<unsigned>(n), 1);
      for (int i = 0; i < kLines; ++i) log.Event("file: " + std::string(300, static_cast<char>('a' + n)));
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) waitpid(pid, nullptr, 0);
  const std::vector<std::string> lines = LinesOf(ReadAll(path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
  for (const std::string& l : lines) {
    const size_t at = l.find("node=");
    ASSERT_NE(at, std::string::npos) << l;
    // Node 3 wrote only 'd', since 'a' + 3 is 'd'. The last 300 characters must all be that
    // letter, so a piece of another writer's line would show.
    const char mark = static_cast<char>('a' + (l[at + 5] - '0'));
    EXPECT_EQ(l.substr(l.size() - 300), std::string(300, mark)) << l;
  }
}

}  // namespace
}  // namespace tovrix
