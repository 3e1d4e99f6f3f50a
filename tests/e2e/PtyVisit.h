// The real binary for the hang-up tests: the caller's line on a pseudo-terminal, the
// sysop's keyboard on a second one (so that both sets of terminal modes can be read
// back after the end), the local screen on a pipe or on the keyboard's terminal.
// Many visits can run side by side from threads of one test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace tovrix::e2e {

// A pseudo-terminal in raw mode at 9600 bps that does not become anybody's
// controlling terminal.
struct PtyPair : Pty {
  PtyPair() : Pty(PtyOptions{true, B9600, 0, 0}) {}

  // The modes as they were before the program started (the hang-up bit aside, which
  // the program leaves cleared on purpose). False when they cannot be read.
  bool Restored() const {
    termios now{};
    if (slave < 0 || tcgetattr(slave, &now) != 0) return false;
    const tcflag_t hup = HUPCL;
    return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
           (now.c_cflag & ~hup) == (before.c_cflag & ~hup) && now.c_lflag == before.c_lflag &&
           cfgetospeed(&now) == cfgetospeed(&before) && now.c_cc[VMIN] == before.c_cc[VMIN] &&
           now.c_cc[VTIME] == before.c_cc[VTIME];
  }
};

// How the program ended.
struct Ending {
  bool exited = false;  // false: killed by a signal, or still running at the time limit
  int code = -1;        // exit code when exited
  int signal = 0;       // the fatal signal when killed
};

// Where the sysop's screen (standard output) is: a pipe, so the headless writer; or
// the sysop's terminal itself (80 x 25, TERM=xterm), so the terminal renderer.
enum class LocalScreen { Pipe, Terminal };

class PtyVisit {
 public:
  // args after the program name; remote: TOVRIX_COM1 names the caller's pty.
  // env: more variables ("NAME=value") for the program.
  PtyVisit(const std::vector<std::string>& args, bool remote,
           LocalScreen screen = LocalScreen::Pipe, const std::vector<std::string>& more = {})
      : remote_(remote) {
    const bool terminal = screen == LocalScreen::Terminal;
    if (terminal) {
      winsize ws{};
      ws.ws_row = 25;
      ws.ws_col = 80;
      ioctl(keyboard_.master, TIOCSWINSZ, &ws);
    }
    std::vector<std::string> env = {terminal ? "TERM=xterm" : "TERM=dumb"};
    if (remote_) env.push_back("TOVRIX_COM1=" + line_.name);
    env.insert(env.end(), more.begin(), more.end());
    Launch launch;
    launch.program = TOVRIX_BINARY;
    launch.args = args;
    launch.env = CleanEnvironment(env);
    launch.in = ChildFd::Of(keyboard_.slave);
    launch.out = terminal ? ChildFd::Of(keyboard_.slave) : ChildFd::Pipe();
    launch.err = ChildFd::AsStdout();
    run_ = std::make_unique<ProgramRun>(launch);
    localFd_ = terminal ? keyboard_.master : run_->out();
  }
  ~PtyVisit() = default;
  PtyVisit(const PtyVisit&) = delete;
  PtyVisit& operator=(const PtyVisit&) = delete;

  void SendCaller(const std::string& bytes) { WriteAll(line_.master, bytes); }
  void SendLocal(const std::string& bytes) { WriteAll(keyboard_.master, bytes); }
  // Keys from whichever side the visit is on.
  void Send(const std::string& bytes) { remote_ ? SendCaller(bytes) : SendLocal(bytes); }
  // The caller hangs up: the line's master side goes away. Linux then hangs up every
  // descriptor of the slave too, so its modes can no longer be read or set.
  void HangUp() {
    Pump(0);
    close(line_.master);
    line_.master = -1;
  }
  void Signal(int sig) { run_->Signal(sig); }
  // Stop reading the caller's side, as a caller whose line stalled.
  void StopReadingCaller() { readCaller_ = false; }
  // Stop reading the sysop's screen, as a terminal on hold or a log nobody reads;
  // and take it up again.
  void StopReadingLocal() { readLocal_ = false; }
  void ResumeReadingLocal() { readLocal_ = true; }

  const std::string& Caller() const { return caller_; }
  const std::string& Local() const { return local_; }
  // What the visit's own side shows: the caller's stream, or the local screen.
  const std::string& Output() const { return remote_ ? caller_ : local_; }

  // Pumps until Output() holds needle at or after from; false on the time limit.
  bool WaitFor(const std::string& needle, size_t from = 0, int timeoutMs = 10000) {
    return WaitUntil([&] { return Output().find(needle, from) != std::string::npos; }, timeoutMs);
  }
  // Pumps until the local screen holds needle.
  bool WaitForLocal(const std::string& needle, int timeoutMs = 10000) {
    return WaitUntil([&] { return local_.find(needle) != std::string::npos; }, timeoutMs);
  }
  // Pumps until Output() has grown to at least n bytes.
  bool WaitForBytes(size_t n, int timeoutMs = 10000) {
    return WaitUntil([&] { return Output().size() >= n; }, timeoutMs);
  }
  // Pumps until nothing arrives for quietMs, or at most capMs.
  void Quiet(int quietMs, int capMs) {
    const auto end = Now() + std::chrono::milliseconds(capMs);
    size_t seen = caller_.size() + local_.size();
    auto since = Now();
    while (Now() < end) {
      Pump(10);
      const size_t now = caller_.size() + local_.size();
      if (now != seen) {
        seen = now;
        since = Now();
      } else if (Now() - since >= std::chrono::milliseconds(quietMs)) {
        return;
      }
    }
  }

  Ending Wait(int timeoutMs = 10000) {
    const auto end = Now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
      Pump(10);
      if (const std::optional<int> status = run_->TryReap()) {
        ended_ = true;
        ending_.exited = WIFEXITED(*status);
        ending_.code = ending_.exited ? WEXITSTATUS(*status) : -1;
        ending_.signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
        break;
      }
      if (Now() > end) return Ending{};
    }
    Pump(0);
    return ending_;
  }

  pid_t pid() const { return run_->pid(); }
  const PtyPair& Line() const { return line_; }
  const PtyPair& Keyboard() const { return keyboard_; }

 private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

  template <typename Pred>
  bool WaitUntil(Pred done, int timeoutMs) {
    const auto end = Now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (Now() > end) return false;
      Pump(10);
    }
    return true;
  }

  void Pump(int timeoutMs) {
    pollfd fds[2] = {{readLocal_ ? localFd_ : -1, POLLIN, 0},
                     {readCaller_ ? line_.master : -1, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buf[8192];
    if (fds[0].fd >= 0 && fds[0].revents) Drain(localFd_, local_, buf, sizeof buf);
    if (fds[1].fd >= 0 && fds[1].revents) Drain(line_.master, caller_, buf, sizeof buf);
  }
  static void Drain(int fd, std::string& into, char* buf, size_t size) {
    for (;;) {
      const ssize_t r = read(fd, buf, size);
      if (r <= 0) return;
      into.append(buf, static_cast<size_t>(r));
    }
  }
  void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    const auto end = Now() + std::chrono::seconds(10);
    while (done < bytes.size() && fd >= 0 && Now() < end) {
      const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        return;  // the program is gone; the test's checks will say so
      } else {
        Pump(1);
      }
    }
  }

  bool remote_;
  PtyPair line_, keyboard_;
  std::unique_ptr<ProgramRun> run_;
  int localFd_ = -1;  // where the sysop's screen is read
  bool ended_ = false;
  bool readCaller_ = true;
  bool readLocal_ = true;
  Ending ending_;
  std::string caller_, local_;
};

}  // namespace tovrix::e2e
