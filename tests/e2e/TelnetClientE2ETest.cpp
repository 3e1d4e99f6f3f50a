// A real caller: Debian's stock `telnet` client in a tmux pane of 80 x 25, dialling
// the door that socat serves on the loopback interface, in the ways the README
// shows. Nothing here speaks telnet for the client; the test only types keys and
// reads the pane.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "tests/e2e/SmallBoard.h"
#include "tests/support/ProgramRun.h"

namespace tovrix::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Generous: the machine may be busy with other builds, and every wait ends as
// soon as what it waits for is there.
constexpr int kScreenWaitMs = 20000;
constexpr int kToolMs = 10000;

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs a short command to its end, killed when it takes longer than kToolMs.
// Returns its exit code (-1 killed or failed) and, in out, what it printed.
int RunTool(std::vector<std::string> argv, std::vector<std::string> env, std::string& out) {
  out.clear();
  Launch launch;
  launch.program = argv[0];
  launch.args.assign(argv.begin() + 1, argv.end());
  launch.env = std::move(env);
  launch.out = ChildFd::Pipe();
  launch.err = ChildFd::AsStdout();
  std::optional<ProgramRun> run;
  try {
    run.emplace(launch);
  } catch (const std::exception&) {
    return -1;
  }
  const auto deadline = Clock::now() + Ms(kToolMs);
  std::optional<int> status;
  while (!status) {
    char buf[4096];
    ssize_t r;
    while ((r = read(run->out(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(r));
    status = run->TryReap();
    if (!status && Clock::now() > deadline) return -1;  // killed as the run goes
    if (!status) std::this_thread::sleep_for(Ms(10));
  }
  char buf[4096];
  for (ssize_t r; (r = read(run->out(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(r));
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A TCP port on 127.0.0.1 that nothing uses right now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// True once something listens on 127.0.0.1:port (the kernel's own table, so that
// looking does not use up socat's one connection).
bool Listening(int port) {
  std::ifstream tcp("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;
  }
  return false;
}

// One way of serving the door, as the README gives it.
struct Form {
  const char* name;
  std::vector<std::string> env;  // TOVRIX_* for the door
  std::string execOptions;       // after socat's EXEC:program
  bool execsDoor;                // nofork: socat's own process becomes the door
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

class TelnetClientE2E : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    for (const char* tool : {"telnet", "socat", "tmux"}) {
      const std::string path = FindTool(tool);
      if (path.empty()) missing_ += std::string(" ") + tool;
      tools_.push_back(path);
    }
    if (!missing_.empty()) {
      const std::string why = "the real-client test needs the Debian packages" + missing_ +
                              " (scripts/test installs them, see TOVRIX_PACKAGES in scripts/lib.sh)";
      // In CI they are installed before the tests run: missing there is a fault.
      if (std::getenv("CI")) FAIL() << why;
      std::fprintf(stderr, "\n*** SKIPPED: %s ***\n\n", why.c_str());
      GTEST_SKIP() << why;
    }
    board_ = std::make_unique<BoardBuilder>(MakeSmallBoard(dir_));
    board_->WriteTo(dir_.path());
    original_ = ReadFileBytes(dir_ / "USERS.DAT");
    // The door's command as socat runs it: a script, so that no path in it has
    // to survive socat's parsing of its address.
    door_ = dir_ / "door";
    std::ofstream(door_) << "#!/bin/sh\nexec '" << TOVRIX_BINARY << "' '" << (dir_ / "VORN.CFG")
                         << "' " << kCaller << "\n";
    chmod(door_.c_str(), 0755);
    // No status line: the pane is the caller's whole 80 x 25 screen.
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
    tmuxSocket_ = dir_ / "tmux.sock";
    log_ = dir_ / "door.log";
  }

  void TearDown() override {
    // Everything this test started goes, whatever happened.
    if (!tmuxSocket_.empty() && !tools_.empty() && !tools_[2].empty()) {
      std::string panePid, serverPid;
      Tmux({"display-message", "-p", "-t", "visit", "#{pane_pid}"}, &panePid);
      Tmux({"display-message", "-p", "#{pid}"}, &serverPid);
      Tmux({"kill-server"});
      for (const std::string& pid : {panePid, serverPid})
        if (const int n = std::atoi(pid.c_str()); n > 1) kill(n, SIGKILL);
    }
    socat_.reset();  // socat and whatever it started
  }

  std::vector<std::string> ToolEnv() const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir_.path()};
    if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    return env;
  }

  // A tmux command on this test's own server; true when it succeeded. out gets
  // what it printed, less the last newline.
  bool Tmux(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {tools_[2], "-S", tmuxSocket_, "-f", dir_ / "tmux.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string printed;
    const bool ok = RunTool(argv, ToolEnv(), printed) == 0;
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    if (out) *out = printed;
    return ok;
  }

  std::string Screen() {
    std::string screen;
    Tmux({"capture-pane", "-p", "-t", "visit"}, &screen);
    return screen;
  }

  // What a sysop would want to see when the visit went wrong.
  std::string Report(const std::string& what) {
    std::ifstream log(log_);
    const std::string door((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return "\n" + what + "\n--- the caller's screen:\n" + Screen() + "\n--- socat and the door:\n" + door;
  }

  // Serves one call the way `form` does and waits until socat listens.
  bool Serve(const Form& form, int& port) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      port = FreePort();
      std::vector<std::string> argv = {
          tools_[1], "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
          "EXEC:" + door_ + form.execOptions};
      std::vector<std::string> env = ToolEnv();
      env.insert(env.end(), form.env.begin(), form.env.end());
      const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      Launch launch;
      launch.program = argv[0];
      launch.args.assign(argv.begin() + 1, argv.end());
      launch.env = env;
      launch.out = launch.err = ChildFd::Of(log);
      // Its own group, so that whatever it starts goes with it.
      launch.group = Group::NewGroup;
      try {
        socat_.emplace(launch);
      } catch (const std::exception&) {
        close(log);
        return false;
      }
      close(log);
      const auto deadline = Clock::now() + Ms(kToolMs);
      while (Clock::now() < deadline) {
        if (socat_->TryReap()) break;  // the port was taken meanwhile: another one
        if (Listening(port)) return true;
        std::this_thread::sleep_for(Ms(20));
      }
      socat_.reset();
    }
    return false;
  }

  bool WaitScreen(const std::function<bool(const std::string&)>& done) {
    const auto deadline = Clock::now() + Ms(kScreenWaitMs);
    while (Clock::now() < deadline) {
      if (done(Screen())) return true;
      std::this_thread::sleep_for(Ms(100));
    }
    return false;
  }

  // The door's exit code (socat's own when socat stays in between), -1 on a timeout.
  int WaitDoor() {
    if (!socat_) return -1;
    const auto deadline = Clock::now() + Ms(kScreenWaitMs);
    while (Clock::now() < deadline) {
      if (const std::optional<int> status = socat_->TryReap()) {
        socat_.reset();
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
      }
      std::this_thread::sleep_for(Ms(20));
    }
    return -1;
  }

  TempDir dir_;
  std::unique_ptr<BoardBuilder> board_;
  std::string original_, door_, tmuxSocket_, log_, missing_;
  std::vector<std::string> tools_;
  std::optional<ProgramRun> socat_;
};

// The line of the pane that shows a conference ("" when none does).
std::string Row(const std::string& screen, const std::string& name) {
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > name.size() && line.compare(1, name.size(), name) == 0) return line;
  return "";
}

// Row n (1-based) of the pane.
std::string ScreenRow(const std::string& screen, int n) {
  std::istringstream lines(screen);
  std::string line;
  for (int i = 0; i < n && std::getline(lines, line); ++i) {
  }
  return line;
}

// True when the conference's row carries the cursor marker.
bool CursorOn(const std::string& screen, const std::string& name) {
  const std::string row = Row(screen, name);
  return !row.empty() && row[0] == '>';
}

TEST_P(TelnetClientE2E, AStockClientJoinsAndSaves) {
  const Form& form = GetParam();
  int port = -1;
  ASSERT_TRUE(Serve(form, port)) << Report("socat did not start listening");
  std::string started;
  ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "visit", "-x", "80", "-y", "25",
                    "env TERM=xterm " + tools_[0] + " 127.0.0.1 " + std::to_string(port)},
                   &started))
      << "tmux did not start: " << started;

  // The browser, at once: no warning, and nothing of the probe's answer echoed.
  ASSERT_TRUE(WaitScreen([](const std::string& s) {
    return !Row(s, "Third").empty() || s.find("Warning") != std::string::npos;
  })) << Report("the browser did not appear");
  const std::string first = Screen();
  EXPECT_EQ(first.find("Warning - The system did not detect an ANSI terminal!"), std::string::npos)
      << Report("the probe failed");
  EXPECT_EQ(first.find("^["), std::string::npos) << Report("an escape sequence was echoed");
  ASSERT_TRUE(CursorOn(first, "General")) << Report("the cursor is not on the first row");
  // The client reports the terminal type of its tmux pane, so with no setting at
  // all the header's rule (code-page 0xC4) is drawn in UTF-8, as tmux shows it.
  EXPECT_NE(ScreenRow(first, 3).find("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"),
            std::string::npos)
      << Report("the header's rule is not there");
  EXPECT_NE(Row(first, "Second").find("Non-member"), std::string::npos) << Report("the board");

  Tmux({"send-keys", "-t", "visit", "Down"});
  ASSERT_TRUE(WaitScreen([](const std::string& s) { return CursorOn(s, "Second"); }))
      << Report("Down did not move the cursor");
  Tmux({"send-keys", "-t", "visit", "Space"});
  ASSERT_TRUE(WaitScreen([](const std::string& s) {
    return CursorOn(s, "Third") && Row(s, "Second").find("Non-member") == std::string::npos;
  })) << Report("Space did not join the conference");
  Tmux({"send-keys", "-t", "visit", "q"});
  ASSERT_TRUE(WaitScreen([](const std::string& s) { return s.find("Save changes") != std::string::npos; }))
      << Report("Q did not ask to save");
  Tmux({"send-keys", "-t", "visit", "Y"});
  ASSERT_TRUE(WaitScreen([](const std::string& s) { return s.find("(Enter=Y)? Y") != std::string::npos; }))
      << Report("the answer was not echoed");
  Tmux({"send-keys", "-t", "visit", "Enter"});
  const int code = WaitDoor();
  ASSERT_NE(code, -1) << Report("the door did not end");
  if (form.execsDoor) {
    EXPECT_EQ(code, 0) << Report("the door's exit code");
  }

  // Only the joined conference's last-read word changed: joined, nothing read.
  std::string saved = original_;
  const size_t rec = kCaller * 1024 + UserRecord::kConfOffset;
  saved[rec + 3] = 0;
  saved[rec + 4] = 0;
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), saved) << Report("USERS.DAT");
}

INSTANTIATE_TEST_SUITE_P(
    ReadmeForms, TelnetClientE2E,
    ::testing::Values(
        // A board handing over the caller's socket as descriptor 3.
        Form{"SocketAsFd3", {"TOVRIX_COM1=fd:3"}, ",nofork,fdin=3,fdout=3", true},
        // inetd or systemd Accept=yes: the socket on standard input and output.
        Form{"SocketOnStdio", {"TOVRIX_COM1=stdio"}, ",nofork", true},
        // socat putting the caller on a pseudo-terminal, telnet and all.
        Form{"PseudoTerminal", {"TOVRIX_COM1=stdio", "TOVRIX_TELNET=on"},
             ",pty,raw,echo=0,setsid,ctty", false}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrix::e2e
