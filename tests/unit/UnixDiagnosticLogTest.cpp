/*
 * Tests where the diagnostic log goes, what its lines look like and that writing them does not
 * stall or damage anything else. ChooseLogTarget turns a setting and the surroundings into a
 * target, and UnixDiagnosticLog writes events there, at once or held until WriteHeldLines. The
 * tests read back what arrived in real pipes and files. Children forked here leave through _exit,
 * so they do not remove the parent's temporary directory.
 */
#include "platform/unix/UnixDiagnosticLog.h"

#include <fcntl.h>
#include <pty.h>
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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix/CallerLines.h"
#include "tests/support/LogLine.h"

namespace tovrix {
namespace {

// A file that cannot be opened reads as an empty text, so a log file not yet created and an empty
// one look the same to the callers.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A newline at the end adds no empty last line, so the count is the number of lines written.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Owns a fresh directory and removes it with all its content at the end of the scope. Tests that
// also make a log declare this first, so the log is destroyed before its directory goes.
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

TEST(UnixDiagnosticLogTarget, TheVariableTheConsoleAndTheCallersLineDecide) {
  // The places stderr may be: a pipe of its own, the caller's socket (fd:N or
  // stdio), the caller's pseudo-terminal (reached again by its path), or the
  // terminal the console draws on.
  TempDir dir;
  int caller[2], own[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
  ASSERT_EQ(pipe(own), 0);
  // Another number for the same open socket, so comparing descriptor numbers would not recognise
  // the caller.
  const int callerDup = dup(caller[0]);
  int ptyMaster = -1, ptySlave = -1, consoleMaster = -1, console = -1;
  char ptyName[128];
  ASSERT_EQ(openpty(&ptyMaster, &ptySlave, ptyName, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&consoleMaster, &console, nullptr, nullptr, nullptr), 0);
  const int ptyAgain = open(ptyName, O_RDWR | O_NOCTTY);  // another description, one terminal
  ASSERT_GE(ptyAgain, 0);
  const FileIdentity socketLine = *IdentityOf(caller[0]);
  const FileIdentity ptyLine = *IdentityOfPath(ptyName);
  const FileIdentity screen = *IdentityOf(console);
  using K = LogTarget::Kind;
  struct Case {
    const char* what;
    // Null means the variable is unset, which differs from empty: with a silent console the first
    // can choose standard error, the second chooses no log.
    const char* value;
    bool silent;
    std::vector<FileIdentity> callerLines;
    bool consoleOnTerminal;
    int err;
    K kind;
    // Set in just one row, where standard error is the terminal the console draws on.
    bool hold = false;
  };
  const std::string log = dir / "tovrix.log";
  const std::vector<Case> cases = {
      {"unset, silent, stderr its own",
       nullptr,
       true,
       {socketLine},
       false,
       own[1],
       K::StandardError},
      {"unset, silent, stderr the caller", nullptr, true, {socketLine}, false, caller[0], K::None},
      {"unset, silent, stderr a dup of the caller",
       nullptr,
       true,
       {socketLine},
       false,
       callerDup,
       K::None},
      {"unset, silent, stderr the caller's pty",
       nullptr,
       true,
       {ptyLine},
       false,
       ptyAgain,
       K::None},
      {"unset, console drawn", nullptr, false, {}, true, own[1], K::None},
      {"-, stderr its own", "-", false, {socketLine}, false, own[1], K::StandardError},
      {"-, stderr the caller's socket", "-", true, {socketLine}, false, callerDup, K::None},
      {"-, stderr the caller's pty", "-", false, {ptyLine}, false, ptyAgain, K::None},
      {"-, stderr the console's terminal",
       "-",
       false,
       {ptyLine},
       true,
       console,
       K::StandardError,
       true},
      {"empty", "", true, {}, false, own[1], K::None},
      {"a path", log.c_str(), false, {ptyLine}, true, console, K::File},
      {"a path to the caller's pty", ptyName, true, {ptyLine}, false, own[1], K::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogSurroundings around;
    around.consoleSilent = c.silent;
    around.callerLines = c.callerLines;
    if (c.consoleOnTerminal) around.consoleTerminal = screen;
    around.errFd = c.err;
    const LogTarget t = ChooseLogTarget(c.value, around);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.hold, c.hold);
    if (c.kind == K::File) {
      EXPECT_EQ(t.path, c.value);
    }
  }
  for (int fd : {caller[0], caller[1], own[0], own[1], callerDup, ptyMaster, ptySlave, ptyAgain,
                 consoleMaster, console})
    close(fd);
}

TEST(UnixDiagnosticLogTarget, TheCallersLineIsWhatTheComVariablesName) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  TempDir dir;
  const std::string file = dir / "line";
  std::ofstream(file) << "x";
  std::map<std::string, std::string> env = {{"TOVRIX_COM1", "fd:" + std::to_string(sv[0])},
                                            {"TOVRIX_COM2", file},
                                            {"TOVRIX_COM3", "line:/run/tovrix/line.sock"},
                                            {"TOVRIX_COM4", "stdio"}};
  const std::vector<FileIdentity> lines = CallerLineFiles([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  // The fd:N value gives one entry and the plain path one, line: gives none, and stdio gives two,
  // for descriptors 0 and 1. That makes four, in the order of the variables.
  std::vector<FileIdentity> expected = {*IdentityOf(sv[0]), *IdentityOfPath(file), *IdentityOf(0),
                                        *IdentityOf(1)};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].SameAs(expected[i])) << i;
  close(sv[0]);
  close(sv[1]);
}

// Standard error, once closed and taken by another file (a host file opened as
// descriptor 2), is no longer where the log goes.
TEST(UnixDiagnosticLog, StandardErrorThatBecameAnotherFileIsLeftAlone) {
  TempDir dir;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Lets the read below fail at once, not hang, if the log wrote nothing.
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  // Takes the lowest free number from 20 up, clear of the low ones that later opens are given.
  // Once p[1] is closed this is the only write end.
  const int err = fcntl(p[1], F_DUPFD, 20);
  close(p[1]);
  UnixDiagnosticLog log(LogTarget{LogTarget::Kind::StandardError, ""}, err);
  log.Event("start: local");
  char buf[512];
  EXPECT_GT(read(p[0], buf, sizeof buf), 0);

  const std::string users = dir / "USERS.DAT";
  std::ofstream(users) << std::string(1024, 'u');
  const int file = open(users.c_str(), O_RDWR);
  // dup2 closes the pipe end and puts the data file under the same number, which the log was
  // given. The file's offset is 0, so a stray line would overwrite its first bytes.
  ASSERT_EQ(dup2(file, err), err);
  close(file);
  log.Event("file: C:\\BBS\\USERS.DAT: opened at attempt 4");
  EXPECT_EQ(ReadAll(users), std::string(1024, 'u'));
  close(err);
  close(p[0]);
}

TEST(UnixDiagnosticLog, HeldLinesWaitForTheConsoleAndKeepTheLast500) {
  TempDir dir;
  const std::string path = dir / "tovrix.log";
  LogTarget target{LogTarget::Kind::File, path};
  target.hold = true;
  UnixDiagnosticLog log(target);
  for (int i = 0; i < 503; ++i) log.Event("file: line " + std::to_string(i));
  EXPECT_EQ(ReadAll(path), "");
  log.WriteHeldLines();
  log.Event("end: normal, exit code 0");  // once written, no longer held
  const std::vector<std::string> lines = LinesOf(ReadAll(path));
  ASSERT_EQ(lines.size(), 502u);
  EXPECT_NE(lines[0].find("log: 3 earlier lines left out while the console was drawn"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("file: line 3"), std::string::npos) << lines[1];
  EXPECT_NE(lines[500].find("file: line 502"), std::string::npos) << lines[500];
  EXPECT_NE(lines[501].find("end: normal"), std::string::npos) << lines[501];
}

TEST(UnixDiagnosticLog, LinesCarryTimeNodeUserAndProcessAndFollowARotation) {
  TempDir dir;
  const std::string path = dir / "tovrix.log";
  UnixDiagnosticLog log(LogTarget{LogTarget::Kind::File, path});
  log.Event("start: local");
  log.SetVisit(3, 12);
  log.Event("file: C:\\BBS\\A\nB: \x1b[2J");  // control bytes cannot break the line
  // The log is still in use when its file is renamed, so the next event must create a new file at
  // the old path and not follow the renamed one.
  ASSERT_EQ(rename(path.c_str(), (dir / "tovrix.log.1").c_str()), 0);
  log.Event("end: normal, exit code 0");

  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> before = LinesOf(ReadAll(dir / "tovrix.log.1"));
  const std::vector<std::string> after = LinesOf(ReadAll(path));
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 1u);
  // Node and user are dashes until SetVisit. The newline and the escape byte each become four
  // visible characters, as in \x0A, while the path's own backslashes stay single.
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
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    const char* offset;
  };
  // POSIX counts TZ offsets west of UTC, so the signs turn round: XST-02:30 is two and a half
  // hours ahead.
  for (const Case& c :
       {Case{"UTC0", "+00:00"}, Case{"XST-02:30", "+02:30"}, Case{"YST+05", "-05:00"}}) {
    setenv("TZ", c.tz, 1);
    tzset();
    const std::string t = UnixDiagnosticLog::Timestamp();
    // 23 characters of date and time, then 6 of offset, with the hour at positions 11 and 12.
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
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The C library keeps the zone it last read, so it must be told of the restored value.
  tzset();
}

// Runs f in a child; false when it has not finished within the time.
bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Without this a write to a pipe with no reader would kill the child and count as not
    // finished.
    signal(SIGPIPE, SIG_IGN);
    f();
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG keeps the parent polling, so the deadline holds even if the child is stuck. A child
    // ended by a signal or with another exit code also gives false.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

TEST(UnixDiagnosticLog, NeverHoldsTheVisitUp) {
  TempDir dir;
  // A pipe that nobody reads, already full, as standard error.
  int full[2];
  ASSERT_EQ(pipe(full), 0);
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
  // Opening a FIFO for writing normally waits for a reader, so that row covers the open, while the
  // full pipe covers the write.
  const std::vector<Case> cases = {
      {"full pipe as stderr", {LogTarget::Kind::StandardError, ""}},
      {"FIFO nobody reads", {LogTarget::Kind::File, dir / "fifo"}},
      {"directory", {LogTarget::Kind::File, dir / "a-directory"}},
      {"missing directory", {LogTarget::Kind::File, dir / "none/tovrix.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(FinishesWithin(std::chrono::milliseconds(3000), [&] {
      UnixDiagnosticLog log(c.target, full[1]);
      for (int i = 0; i < 100; ++i) log.Event("end: normal, exit code 0");
    }));
  }
  // The shared descriptor keeps the flags it had.
  EXPECT_EQ(fcntl(full[1], F_GETFL) & O_NONBLOCK, 0);
  close(full[0]);
  close(full[1]);
}

TEST(UnixDiagnosticLog, ManyWritersNeverMixTheirLines) {
  TempDir dir;
  const std::string path = dir / "shared.log";
  // The check below reads one digit after node=, so kWriters must not go above 10.
  constexpr int kWriters = 8, kLines = 200;
  std::vector<pid_t> kids;
  for (int n = 0; n < kWriters; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child makes its own log after the fork, so the writers have just the path in common.
      UnixDiagnosticLog log(LogTarget{LogTarget::Kind::File, path});
      log.SetVisit(static_cast<unsigned>(n), 1);
      for (int i = 0; i < kLines; ++i)
        log.Event("file: " + std::string(300, static_cast<char>('a' + n)));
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
    // The node digit gives the letter the line must end in: node 2 wrote 300 times c, so a piece
    // from another writer shows up.
    const char mark = static_cast<char>('a' + (l[at + 5] - '0'));
    EXPECT_EQ(l.substr(l.size() - 300), std::string(300, mark)) << l;
  }
}

}  // namespace
}  // namespace tovrix
