// A real caller: Debian's stock `telnet` client in a tmux pane of 80 x 25,
// dialling what socat serves on the loopback interface. Nothing here speaks
// telnet for the client; a test only types keys and reads the pane.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace tovrix::e2e {

// Generous: the machine may be busy with other builds, and every wait ends as
// soon as what it waits for is there.
constexpr int kScreenWaitMs = 20000;
constexpr int kToolMs = 10000;

class TelnetPane {
 public:
  // dir holds the pane's tmux socket and configuration, and socat's log.
  explicit TelnetPane(std::string dir) : dir_(std::move(dir)) {
    for (const char* tool : {"telnet", "socat", "tmux"}) {
      const std::string path = FindTool(tool);
      if (path.empty()) missing_ += std::string(" ") + tool;
      tools_.push_back(path);
    }
    // No status line: the pane is the caller's whole 80 x 25 screen.
    std::ofstream(dir_ + "/tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
    tmuxSocket_ = dir_ + "/tmux.sock";
  }
  ~TelnetPane() {
    // Everything this pane started goes, whatever happened.
    if (missing_.empty()) {
      std::string panePid, serverPid;
      Tmux({"display-message", "-p", "-t", "visit", "#{pane_pid}"}, &panePid);
      Tmux({"display-message", "-p", "#{pid}"}, &serverPid);
      Tmux({"kill-server"});
      for (const std::string& pid : {panePid, serverPid})
        if (const int n = std::atoi(pid.c_str()); n > 1) kill(n, SIGKILL);
    }
    socat_.reset();  // socat and whatever it started
  }

  // Skips the test (fails it under CI, where they are installed) when a tool
  // is missing. Use as ASSERT_NO_FATAL_FAILURE(pane.NeedTools()) in SetUp.
  void NeedTools() const {
    if (missing_.empty()) return;
    const std::string why = "the real-client test needs the Debian packages" + missing_ +
                            " (scripts/test installs them, see TOVRIX_PACKAGES in scripts/lib.sh)";
    if (std::getenv("CI")) FAIL() << why;
    std::fprintf(stderr, "\n*** SKIPPED: %s ***\n\n", why.c_str());
    GTEST_SKIP() << why;
  }
  bool Ready() const { return missing_.empty(); }

  // socat listening on 127.0.0.1 with `exec` as its EXEC address (options and
  // all), its environment env added to the tools' own; its output goes to log.
  // Waits until it listens; false when it does not.
  bool Serve(const std::string& exec, const std::vector<std::string>& env, const std::string& log) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreePort();
      std::vector<std::string> argv = {
          tools_[1], "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
          "EXEC:" + exec};
      std::vector<std::string> all = ToolEnv();
      all.insert(all.end(), env.begin(), env.end());
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      Launch launch;
      launch.program = argv[0];
      launch.args.assign(argv.begin() + 1, argv.end());
      launch.env = all;
      launch.out = launch.err = ChildFd::Of(fd);
      // Its own group, so that whatever it starts goes with it.
      launch.group = Group::NewGroup;
      try {
        socat_.emplace(launch);
      } catch (const std::exception&) {
        close(fd);
        return false;
      }
      close(fd);
      const auto deadline = Clock::now() + Ms(kToolMs);
      while (Clock::now() < deadline) {
        if (socat_->TryReap()) break;  // the port was taken meanwhile: another one
        if (Listening(port_)) return true;
        std::this_thread::sleep_for(Ms(20));
      }
      socat_.reset();
    }
    return false;
  }
  // The telnet client in the pane, dialling what Serve serves.
  bool Dial(std::string* error = nullptr) {
    return Tmux({"new-session", "-d", "-s", "visit", "-x", "80", "-y", "25",
                 "env TERM=xterm " + tools_[0] + " 127.0.0.1 " + std::to_string(port_)},
                error);
  }
  void Keys(const std::string& key) { Tmux({"send-keys", "-t", "visit", key}); }

  std::string Screen() {
    std::string screen;
    Tmux({"capture-pane", "-p", "-t", "visit"}, &screen);
    return screen;
  }
  // The screen with every line that has scrolled off its top before it.
  std::string ScreenAndHistory() {
    std::string screen;
    Tmux({"capture-pane", "-p", "-S", "-", "-t", "visit"}, &screen);
    return screen;
  }
  bool WaitScreen(const std::function<bool(const std::string&)>& done) {
    const auto deadline = Clock::now() + Ms(kScreenWaitMs);
    while (Clock::now() < deadline) {
      if (done(Screen())) return true;
      std::this_thread::sleep_for(Ms(100));
    }
    return false;
  }
  // What socat served ended: its exit code (the door's when socat became the
  // door), -1 on a timeout.
  int WaitServed() {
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

  // A tmux command on this pane's own server; true when it succeeded. out gets
  // what it printed, less the last newline.
  bool Tmux(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {tools_[2], "-S", tmuxSocket_, "-f", dir_ + "/tmux.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string printed;
    const bool ok = RunTool(argv, ToolEnv(), printed) == 0;
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    if (out) *out = printed;
    return ok;
  }

 private:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  std::vector<std::string> ToolEnv() const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir_};
    if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    return env;
  }

  static std::string FindTool(const std::string& name) {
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
  static int RunTool(std::vector<std::string> argv, std::vector<std::string> env,
                     std::string& out) {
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
    for (ssize_t r; (r = read(run->out(), buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(r));
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  // A TCP port on 127.0.0.1 that nothing uses right now.
  static int FreePort() {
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
  static bool Listening(int port) {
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

  std::string dir_, tmuxSocket_, missing_;
  std::vector<std::string> tools_;
  std::optional<ProgramRun> socat_;
  int port_ = -1;
};

}  // namespace tovrix::e2e
