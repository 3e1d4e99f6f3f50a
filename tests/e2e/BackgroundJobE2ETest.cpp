// The real binary started as a background job from an interactive terminal, as a
// sysop does with `socat ... &`: it must leave that terminal alone (no modes set,
// nothing read, never stopped by job control) and still serve the caller on its
// own line from the first key to the save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/PtyVisit.h"
#include "tests/e2e/SmallBoard.h"
#include "tests/support/ProgramRun.h"

namespace tovrix::e2e {
namespace {

// What the session leader saw of its background child.
struct Report {
  int stopSignal = 0;  // the signal that stopped the child, 0 when it never stopped
  int status = -1;     // the final wait status
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// An interactive terminal (a pseudo-terminal) whose session leader, standing in for
// the shell, holds the foreground; tovrix runs in a process group of its own in that
// session, with standard input, output and error on the terminal and the caller on
// a second pseudo-terminal.
class BackgroundJob {
 public:
  BackgroundJob(const std::vector<std::string>& args, bool tostop,
                const std::string& console = "") {
    if (tostop) {
      termios t{};
      tcgetattr(terminal_.slave, &t);
      t.c_lflag |= TOSTOP;
      tcsetattr(terminal_.slave, TCSANOW, &t);
      tcgetattr(terminal_.slave, &terminal_.before);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Launch launch;
    launch.program = TOVRIX_BINARY;
    launch.args = args;
    launch.env = CleanEnvironment({"TERM=xterm-256color", "TOVRIX_COM1=" + line_.name});
    if (!console.empty()) launch.env.push_back("TOVRIX_CONSOLE=" + console);
    launch.in = launch.out = launch.err = ChildFd::Of(terminal_.slave);
    launch.group = Group::NewGroup;
    launch.coreFiles = false;

    leader_ = fork();
    if (leader_ == 0) {
      close(report[0]);
      RunLeader(launch, report[1]);
    }
    close(report[1]);
    report_ = report[0];
    // The leader names the program's process first.
    if (read(report_, &program_, sizeof program_) != ssize_t(sizeof program_))
      throw std::runtime_error("no report from the session leader");
  }

  ~BackgroundJob() {
    if (leader_ > 0 && !done_) {
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    if (report_ >= 0) close(report_);
  }

  void Signal(int sig) { kill(program_, sig); }
  void SendCaller(const std::string& bytes) {
    ASSERT_EQ(write(line_.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  bool WaitCaller(const std::string& needle, size_t from = 0, int ms = 8000) {
    const auto end = Now() + std::chrono::milliseconds(ms);
    while (caller_.find(needle, from) == std::string::npos) {
      if (Now() > end || done_) return false;
      Pump(20);
    }
    return true;
  }
  void Quiet(int quietMs) {
    const auto end = Now() + std::chrono::seconds(5);
    size_t seen = caller_.size() + shown_.size();
    auto since = Now();
    while (Now() < end && !done_) {
      Pump(10);
      const size_t now = caller_.size() + shown_.size();
      if (now != seen) {
        seen = now;
        since = Now();
      } else if (Now() - since >= std::chrono::milliseconds(quietMs)) {
        return;
      }
    }
  }
  // False when the leader did not report in time.
  bool Wait(int ms = 10000) {
    const auto end = Now() + std::chrono::milliseconds(ms);
    while (!done_) {
      if (Now() > end) return false;
      Pump(20);
    }
    Pump(0);
    return true;
  }

  const Report& Result() const { return result_; }
  const PtyPair& Line() const { return line_; }
  // For failure messages: how the program ended so far and what the terminal got.
  std::string Describe() const {
    if (!done_) return "still running; terminal: " + shown_;
    return "stopped by signal " + std::to_string(result_.stopSignal) + ", status " +
           std::to_string(result_.status) + "; terminal: " + shown_;
  }
  const std::string& Caller() const { return caller_; }
  // Everything the program wrote onto the interactive terminal.
  const std::string& Terminal() const { return shown_; }
  bool ModesUnchanged() const {
    termios now{};
    return tcgetattr(terminal_.slave, &now) == 0 && SameModes(now, terminal_.before);
  }

 private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

  // The shell's part: takes the terminal as its controlling terminal (and so holds
  // its foreground), starts tovrix in a new process group, and reports whether it
  // was ever stopped. A stopped child is killed: a shell would leave it waiting.
  [[noreturn]] void RunLeader(const Launch& launch, int report) {
    setsid();
    if (ioctl(terminal_.slave, TIOCSCTTY, 0) != 0) _exit(120);
    pid_t child = -1;
    try {
      child = ProgramRun(launch).Release();
    } catch (const std::exception&) {
      _exit(121);
    }
    ssize_t ignored = write(report, &child, sizeof child);
    Report r;
    for (;;) {
      int status = 0;
      if (waitpid(child, &status, WUNTRACED) != child) continue;
      if (WIFSTOPPED(status)) {
        if (r.stopSignal == 0) r.stopSignal = WSTOPSIG(status);
        kill(child, SIGKILL);
        continue;
      }
      r.status = status;
      break;
    }
    ignored = write(report, &r, sizeof r);
    (void)ignored;
    _exit(0);
  }

  void Pump(int ms) {
    pollfd fds[3] = {
        {terminal_.master, POLLIN, 0}, {line_.master, POLLIN, 0}, {report_, POLLIN, 0}};
    if (poll(fds, done_ ? 2 : 3, ms) <= 0) return;
    char buf[8192];
    for (;;) {
      const ssize_t n = read(terminal_.master, buf, sizeof buf);
      if (n <= 0) break;
      shown_.append(buf, static_cast<size_t>(n));
    }
    for (;;) {
      const ssize_t n = read(line_.master, buf, sizeof buf);
      if (n <= 0) break;
      caller_.append(buf, static_cast<size_t>(n));
    }
    if (!done_ && (fds[2].revents & (POLLIN | POLLHUP))) {
      if (read(report_, &result_, sizeof result_) != ssize_t(sizeof result_)) result_ = Report{};
      waitpid(leader_, nullptr, 0);
      done_ = true;
    }
  }

  // The shell's terminal, 80 x 25, in the modes a shell leaves it in.
  Pty terminal_{PtyOptions{false, 0, 25, 80}};
  PtyPair line_;
  int report_ = -1;
  pid_t leader_ = -1, program_ = -1;
  bool done_ = false;
  Report result_;
  std::string caller_, shown_;
};

TEST(BackgroundJobE2E, AVisitOverTheLineLeavesTheShellsTerminalAlone) {
  struct Case {
    const char* name;
    bool tostop;
    const char* console;  // TOVRIX_CONSOLE
    bool textOnTerminal;  // the local console's plain text appears on the terminal
  };
  for (const Case& c :
       {Case{"writes allowed", false, "", false}, Case{"stty tostop", true, "", false},
        Case{"plain asked for", false, "plain", true},
        Case{"plain asked for, stty tostop", true, "plain", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    const std::string users = ReadFileBytes(dir / "USERS.DAT");
    BackgroundJob job({dir / "VORN.CFG", std::to_string(kCaller)}, c.tostop, c.console);

    ASSERT_TRUE(job.WaitCaller("\x1b[6n")) << job.Describe();
    job.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(job.WaitCaller("Third")) << job.Describe();
    job.Quiet(300);
    job.SendCaller("\x1b[B");  // down to "Second"
    job.Quiet(250);
    job.SendCaller(" ");  // join it
    job.Quiet(250);
    const size_t mark = job.Caller().size();
    job.SendCaller("q");
    ASSERT_TRUE(job.WaitCaller("Save changes ", mark)) << job.Describe();
    job.SendCaller("Y\r");

    ASSERT_TRUE(job.Wait()) << job.Describe();
    EXPECT_EQ(job.Result().stopSignal, 0) << "stopped by job control";
    ASSERT_TRUE(WIFEXITED(job.Result().status)) << "status " << job.Result().status;
    EXPECT_EQ(WEXITSTATUS(job.Result().status), 0);
    EXPECT_TRUE(job.ModesUnchanged());

    // Joined "Second": its last-read word went from "not a member" to 0.
    std::string saved = users;
    const size_t word = kCaller * 1024 + UserRecord::kConfOffset + 3;
    saved[word] = 0;
    saved[word + 1] = 0;
    EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), saved);

    if (c.textOnTerminal) {
      // Plain text as into a log: the banner, no full-screen mode, no colours.
      EXPECT_NE(job.Terminal().find("Tovrix v"), std::string::npos) << job.Terminal();
      EXPECT_NE(job.Terminal().find("Preparing browser for Test Caller"), std::string::npos);
      EXPECT_EQ(job.Terminal().find('\x1b'), std::string::npos) << job.Terminal();
    } else {
      // By default no console on a terminal that the foreground job draws on:
      // pasted examples would show it inside a caller's session.
      EXPECT_EQ(job.Terminal(), "");
    }
  }
}

// Ended by the host or by a crash while in the background: the way out puts back
// only what the program changed (the caller's line), and touches the shell's
// terminal no more than the visit did.
TEST(BackgroundJobE2E, EndedBySignalNeverStopsAndPutsBackOnlyItsOwnLine) {
  struct Case {
    const char* name;
    int signal;
    bool tostop;
  };
  for (const Case& c : {Case{"TERM", SIGTERM, false}, Case{"TERM, tostop", SIGTERM, true},
                        Case{"QUIT", SIGQUIT, false}, Case{"QUIT, tostop", SIGQUIT, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    BackgroundJob job({dir / "VORN.CFG", std::to_string(kCaller)}, c.tostop);
    ASSERT_TRUE(job.WaitCaller("\x1b[6n")) << job.Describe();
    job.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(job.WaitCaller("Third")) << job.Describe();
    job.Quiet(200);
    job.Signal(c.signal);

    ASSERT_TRUE(job.Wait()) << job.Describe();
    EXPECT_EQ(job.Result().stopSignal, 0) << "stopped by job control";
    const int status = job.Result().status;
    if (c.signal == SIGTERM) {
      ASSERT_TRUE(WIFEXITED(status)) << job.Describe();
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << job.Describe();
      EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    }
    EXPECT_EQ(job.Terminal(), "");
    EXPECT_TRUE(job.ModesUnchanged());
    EXPECT_TRUE(job.Line().Restored()) << "the caller's line keeps the door's modes";
  }
}

}  // namespace
}  // namespace tovrix::e2e
