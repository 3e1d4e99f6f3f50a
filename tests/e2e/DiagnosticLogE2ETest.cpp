// The real program's diagnostic log: what a sysop reads in TOVRIX_LOG after a
// visit, after a board whose drive is not mapped, a port that does not open and a
// misspelt setting; and, with the caller on stdio, on standard error by default.
// None of it ever reaches the caller.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/SmallBoard.h"
#include "tests/support/LogLine.h"
#include "tools/board/SampleBoard.h"

namespace tovrix::e2e {
namespace {

// Texts only the log has; the caller's bytes and the local screen must hold none.
const std::vector<std::string> kLogMarks = {
    "node=", " pid=", "start: ", "end: ", "save: ", "file: ", "port: ", "setting: "};

// Every mark is checked with a non-fatal expectation, so one failing run reports all the marks
// that leaked, each with the stream's label and its whole text. An empty stream passes.
void ExpectNoLogText(const std::string& bytes, const std::string& where) {
  for (const std::string& mark : kLogMarks)
    EXPECT_EQ(bytes.find(mark), std::string::npos) << where << " got \"" << mark << "\": " << bytes;
}

// The lines of a log, each checked for its time stamp and process, and cut to the
// node, the user and the event.
std::vector<std::string> Events(const std::string& log, pid_t pid) {
  // The space after the number keeps process 12 from matching " pid=123 ".
  const std::string process = " pid=" + std::to_string(pid) + " ";
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // A last line without a newline is still taken: end becomes the log's size, and start then
    // passes it, which ends the loop.
    if (end == std::string::npos) end = log.size();
    const std::string l = log.substr(start, end - start);
    std::string rest;
    // A line that SplitLogLine refuses is not searched at all; npos sends it to the failure branch
    // below.
    const size_t at = testing::SplitLogLine(l, rest) ? rest.find(process) : std::string::npos;
    if (rest.rfind("node=", 0) != 0 || at == std::string::npos) {
      // A bad line is reported and left out, and the loop goes on, so the caller's comparison
      // still shows the remaining events.
      ADD_FAILURE() << "not a log line of process " << pid << ": " << l;
    } else {
      // The process number differs on every run, so it is cut to let tests compare fixed texts.
      // Both spaces around it go with it and one is put back: "a pid=77 b" becomes "a b".
      out.push_back(rest.substr(0, at) + " " + rest.substr(at + process.size()));
    }
    start = end + 1;
  }
  return out;
}

// A visit on the small board (node 3, caller 1) with TOVRIX_LOG in the temp dir.
class DiagnosticLogE2E : public ::testing::Test {
 protected:
  DiagnosticLogE2E() {
    BoardBuilder board = MakeSmallBoard(dir);
    // Must be added before WriteTo, which puts the board's files on disk.
    board.files["TX.CFG"] = "";
    board.WriteTo(dir.path());
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    // This is only argv[0]: Process runs TOVRIX_BINARY itself, so no file named tovrix has to
    // exist in the directory.
    o.program = dir / "tovrix";  // TX.CFG is looked up beside it
    o.env["TOVRIX_LOG"] = dir / "tovrix.log";
  }

  // A log that was never made reads as an empty string, so Events returns no lines and the
  // comparison fails with the expected ones shown.
  std::string Log() const { return ReadFileBytes(dir / "tovrix.log"); }

  // Its destructor removes the whole directory. Each Process is local to a test body and so is
  // gone before that happens.
  TempDir dir;
  Options o;
};

TEST_F(DiagnosticLogE2E, AVisitIsLoggedFromItsLineToItsEnd) {
  const std::string users = dir.path() + "\\USERS.DAT";
  struct Case {
    const char* what;
    std::function<void(Process&)> end;
    std::vector<std::string> after;  // the events after the start
  };
  const std::vector<Case> cases = {
      {"quit and save",
       [](Process& p) {
         Keys(p, " ");  // resigns General
         Keys(p, "q");
         ASSERT_TRUE(p.WaitCaller("Save changes ")) << p.Caller();
         p.SendCaller("y\r");
       },
       {"node=3 user=1 save: saved 1 word to " + users + " record 1",
        "node=3 user=1 end: normal, exit code 0"}},
      {"quit without a change",
       [](Process& p) { Keys(p, "q"); },
       {"node=3 user=1 save: nothing changed", "node=3 user=1 end: normal, exit code 0"}},
      {"the host ends the door",
       [](Process& p) { kill(p.pid(), SIGTERM); },
       {"node=3 user=1 end: signal SIGTERM, exit code 0"}},
      {"the caller hangs up",
       [](Process& p) { p.HangUp(); },
       {"node=3 user=1 end: carrier lost, exit code 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "tovrix.log").c_str());
    Process p(o);
    StartVisit(p);
    c.end(p);
    ASSERT_EQ(p.Wait(), 0) << p.Local();
    std::vector<std::string> expected = {"node=3 user=1 start: remote, COM1 at 38400 bps on " +
                                         p.CallerLineName() +
                                         " (tty), charset cp437 (no telnet, so no terminal type)"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(Events(Log(), p.pid()), expected);
    ExpectNoLogText(p.Caller(), "caller");
    ExpectNoLogText(p.Local(), "local screen");
  }
}

TEST_F(DiagnosticLogE2E, AHostDirectoryOnAnUnmappedDriveSaysWhy) {
  // The board's records name drive C; the configuration file is given as a Linux
  // path, so only USERS.DAT goes through the drive.
  const BoardBuilder board = MakeSampleBoard("C:\\VORN-E2E");
  board.WriteTo(dir / "VORN-E2E", "VORN.CFG");
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string linuxPath, reason;
  };
  const std::string gone = dir / "gone";
  const std::vector<Case> cases = {
      {"no variable",
       {},
       "/VORN-E2E/USERS.DAT",
       "No such file or directory (no directory VORN-E2E in /; is TOVRIX_DRIVE_C set?)"},
      {"a directory that is not there",
       {{"TOVRIX_DRIVE_C", gone}},
       gone + "/VORN-E2E/USERS.DAT",
       "No such file or directory (TOVRIX_DRIVE_C=" + gone + " does not exist)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "tovrix.log").c_str());
    Options u = o;
    u.args = {dir / "VORN-E2E/VORN.CFG", "1"};
    for (const auto& [k, v] : c.env) u.env[k] = v;
    Process p(u);
    ASSERT_EQ(p.Wait(), 0) << p.Local();
    // The screen's texts are as they always were: seven lines, then the end.
    std::string screen;
    for (int i = 0; i < 7; ++i) screen += "Sharing violation on C:\\VORN-E2E\\USERS.DAT\r\n";
    screen += "Could not open C:\\VORN-E2E\\USERS.DAT\r\n";
    EXPECT_NE(p.Local().find(screen), std::string::npos) << p.Local();
    const std::string file = "node=1 user=1 file: C:\\VORN-E2E\\USERS.DAT -> " + c.linuxPath + ": ";
    EXPECT_EQ(Events(Log(), p.pid()),
              (std::vector<std::string>{
                  file + "not opened, will retry: " + c.reason,
                  file + "gave up after 70 attempts: " + c.reason,
                  "node=1 user=1 end: file not opened, exit code 0: C:\\VORN-E2E\\USERS.DAT"}));
    ExpectNoLogText(p.Local(), "local screen");
  }
}

TEST_F(DiagnosticLogE2E, APortThatDoesNotOpenIsNamedWithItsReason) {
  struct Case {
    std::string device, reason;
  };
  // The second device exists and is an ordinary file, so it is turned down for its kind, not for
  // being absent.
  const std::vector<Case> cases = {
      {"/nonexistent/ttyUSB0", "No such file or directory"},
      {dir / "VORN.CFG", "not a tty, socket or pipe but a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    std::remove((dir / "tovrix.log").c_str());
    Options u = o;
    // Without this Process would add its own TOVRIX_COM1 for a pseudo-terminal, and the
    // environment would name the port twice.
    u.withCaller = false;
    u.env["TOVRIX_COM1"] = c.device;
    Process p(u);
    ASSERT_EQ(p.Wait(), 0) << p.Local();
    EXPECT_NE(p.Local().find("Could not open serial port! (Port:1 Ad:0 Irq:0 Speed:38400)\r\n"),
              std::string::npos);
    EXPECT_EQ(Events(Log(), p.pid()),
              (std::vector<std::string>{
                  "node=3 user=1 port: COM1 on " + c.device + " not opened: " + c.reason,
                  "node=3 user=1 end: port failure, exit code 0: Could not open serial port! "
                  "(Port:1 Ad:0 Irq:0 Speed:38400)"}));
    ExpectNoLogText(p.Local(), "local screen");
  }
}

TEST_F(DiagnosticLogE2E, AMisspeltTelnetSettingIsQuoted) {
  o.callerOnSocket = true;
  o.env["TOVRIX_TELNET"] = "yes please";
  Process p(o);
  ASSERT_EQ(p.Wait(), 0) << p.Local();
  const std::string line = "fd:" + std::to_string(p.CallerLineFd());
  EXPECT_EQ(
      Events(Log(), p.pid()),
      (std::vector<std::string>{
          "node=3 user=1 setting: TOVRIX_TELNET=\"yes please\" rejected: expected auto, on, passive or off",
          "node=3 user=1 port: COM1 on " + line + " not opened: TOVRIX_TELNET rejected",
          "node=3 user=1 end: port failure, exit code 0: Could not open serial port! "
          "(Port:1 Ad:0 Irq:0 Speed:38400)"}));
  EXPECT_EQ(p.Caller(), "");
  ExpectNoLogText(p.Local(), "local screen");
}

// A door with the caller on its standard input and output (a socket, as inetd
// hands it over) and standard error wherever the case puts it.
class StdioDoor {
 public:
  StdioDoor(const std::string& program, const std::string& cfg, bool errOnCaller,
            const std::map<std::string, std::string>& env) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw std::runtime_error("fds");
    std::vector<std::string> vars = {"TERM=dumb", "TOVRIX_COM1=stdio"};
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    Launch launch;
    launch.program = TOVRIX_BINARY;
    launch.argv0 = program;
    launch.args = {cfg, "1"};
    launch.env = CleanEnvironment(vars);
    launch.in = launch.out = ChildFd::Of(sv[1]);
    launch.err = errOnCaller ? ChildFd::Of(sv[1]) : ChildFd::Pipe();
    try {
      run_ = std::make_unique<ProgramRun>(launch);
    } catch (...) {
      close(sv[0]);
      close(sv[1]);
      throw;
    }
    close(sv[1]);
    caller_ = sv[0];
    fcntl(caller_, F_SETFL, O_NONBLOCK);
  }
  ~StdioDoor() { close(caller_); }

  bool WaitCaller(const std::string& needle, int ms = 8000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (callerBytes.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }
  // Until nothing has come for quietMs: the list drops keys typed before it is whole.
  void Settle(int quietMs = 300) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t seen = callerBytes.size();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      Pump(20);
      if (callerBytes.size() != seen) {
        seen = callerBytes.size();
        quietSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quietSince >=
                 std::chrono::milliseconds(quietMs)) {
        return;
      }
    }
  }
  void Send(const std::string& bytes) {
    if (write(caller_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write");
  }
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      Pump(10);
      if (const std::optional<int> status = run_->TryReap()) {
        Pump(0);
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
      }
    }
    return -1;
  }
  pid_t pid() const { return run_->pid(); }

  std::string callerBytes, errBytes;

 private:
  void Pump(int ms) {
    pollfd fds[2] = {{caller_, POLLIN, 0}, {run_->err(), POLLIN, 0}};
    if (poll(fds, 2, ms) <= 0) return;
    char buf[4096];
    for (auto [fd, out] : {std::pair{caller_, &callerBytes}, std::pair{run_->err(), &errBytes}}) {
      if (fd < 0) continue;
      for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;)
        out->append(buf, static_cast<size_t>(r));
    }
  }

  std::unique_ptr<ProgramRun> run_;
  int caller_ = -1;
};

TEST_F(DiagnosticLogE2E, WithTheCallerOnStdioTheLogGoesToStandardErrorUnlessThatIsTheCaller) {
  struct Case {
    const char* what;
    bool errOnCaller;
    std::map<std::string, std::string> env;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"unset, stderr of its own", false, {}, true},
      {"unset, stderr on the caller's socket", true, {}, false},
      {"\"-\", stderr on the caller's socket", true, {{"TOVRIX_LOG", "-"}}, false},
      {"empty: no log", false, {{"TOVRIX_LOG", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StdioDoor door(dir / "tovrix", dir / "VORN.CFG", c.errOnCaller, c.env);
    ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << door.errBytes;
    door.Send("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("Third")) << door.callerBytes;
    door.Settle();
    door.Send("q");
    ASSERT_EQ(door.Wait(), 0) << door.errBytes;
    if (c.logged) {
      EXPECT_EQ(
          Events(door.errBytes, door.pid()),
          (std::vector<std::string>{
              "node=3 user=1 start: remote, COM1 at 38400 bps on stdio (socket, telnet), charset cp437 (no "
              "terminal type reported)",
              "node=3 user=1 save: nothing changed", "node=3 user=1 end: normal, exit code 0"}));
    } else {
      EXPECT_EQ(door.errBytes, "");
    }
    ExpectNoLogText(door.callerBytes, "caller");
  }
}

}  // namespace
}  // namespace tovrix::e2e

namespace tovrix::e2e {
namespace {

// The caller's line and standard error are one file, however the line is handed
// over (fd:N or stdio, a socket or a pseudo-terminal), and TOVRIX_LOG asks for
// standard error, is unset, or names the caller's terminal by its path: the caller
// gets the visit and not a byte of the log.
TEST_F(DiagnosticLogE2E, TheLogNeverReachesTheCallersLine) {
  struct Case {
    const char* what;
    bool pty;         // else a socket
    bool stdio;       // else fd:3
    const char* log;  // nullptr unset; "PTY" the pseudo-terminal's path
  };
  const std::vector<Case> cases = {
      {"socket fd:3, unset", false, false, nullptr}, {"socket fd:3, -", false, false, "-"},
      {"socket stdio, unset", false, true, nullptr}, {"socket stdio, -", false, true, "-"},
      {"pty fd:3, unset", true, false, nullptr},     {"pty fd:3, -", true, false, "-"},
      {"pty fd:3, its path", true, false, "PTY"},    {"pty stdio, -", true, true, "-"},
      {"pty stdio, its path", true, true, "PTY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Pty> pty;
    int mine = -1, theirs = -1;
    if (c.pty) {
      pty = std::make_unique<Pty>();
      mine = pty->master;
      theirs = pty->slave;
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      mine = sv[0];
      theirs = sv[1];
      fcntl(mine, F_SETFL, O_NONBLOCK);
    }
    std::vector<std::string> env = {"TERM=dumb", "TOVRIX_TELNET=off",
                                    std::string("TOVRIX_COM1=") + (c.stdio ? "stdio" : "fd:3")};
    if (c.log)
      env.push_back(std::string("TOVRIX_LOG=") + (std::string(c.log) == "PTY" ? pty->name : c.log));
    Launch launch;
    launch.program = TOVRIX_BINARY;
    launch.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    launch.env = CleanEnvironment(env);
    if (c.stdio) {
      launch.in = launch.out = ChildFd::Of(theirs);
    } else {
      launch.passDown.emplace_back(theirs, 3);
      launch.out = ChildFd::Pipe();
    }
    launch.err = ChildFd::Of(theirs);
    ProgramRun run(launch);
    if (!c.pty) close(theirs);

    std::string caller;
    auto pump = [&](int ms) {
      pollfd p[2] = {{mine, POLLIN, 0}, {run.out(), POLLIN, 0}};
      if (poll(p, 2, ms) <= 0) return;
      char buf[4096];
      for (ssize_t r; (r = read(mine, buf, sizeof buf)) > 0;)
        caller.append(buf, static_cast<size_t>(r));
      if (run.out() >= 0)
        while (read(run.out(), buf, sizeof buf) > 0) {
        }
    };
    auto waitFor = [&](const std::string& needle) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (caller.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end)
        pump(20);
      return caller.find(needle) != std::string::npos;
    };
    auto send = [&](const std::string& s) {
      ASSERT_EQ(write(mine, s.data(), s.size()), ssize_t(s.size()));
    };
    ASSERT_TRUE(waitFor("\x1b[6n")) << caller;
    send("\x1b[1;1R");
    ASSERT_TRUE(waitFor("Third")) << caller;
    // The list drops what was typed before it was whole: wait until it is quiet.
    for (size_t seen = 0; seen != caller.size();) {
      seen = caller.size();
      pump(300);
    }
    // A key that came before the list's loop took the line is dropped with what
    // was typed early; Q is sent again until the visit ends.
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto again = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      if (std::chrono::steady_clock::now() >= again) {
        ssize_t ignored = c.pty ? write(mine, "q", 1) : ::send(mine, "q", 1, MSG_NOSIGNAL);
        (void)ignored;
        again = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      pump(10);
      if (const std::optional<int> s = run.TryReap()) {
        status = *s;
        break;
      }
    }
    pump(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectNoLogText(caller, "caller");
    if (!c.pty) close(mine);
  }
}

}  // namespace
}  // namespace tovrix::e2e
