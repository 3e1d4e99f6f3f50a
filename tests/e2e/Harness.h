// Runs the real tovrix binary for end-to-end tests: the caller on a pseudo-terminal
// (TOVRIX_COM1 names its slave), the local console on a pipe (the headless writer),
// local keys through a pipe on stdin, host files in a temporary directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace tovrix::e2e {

class TempDir {
 public:
  // Under the system's temporary directory, or under parent.
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string templ = (parent / "tovrix-e2e-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Options {
  std::vector<std::string> args;           // after the program name
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string cwd;                         // empty: the test's own
  bool withCaller = true;                  // a pty as COM1
  bool callerOnSocket = false;             // a socket handed down as fd:N instead
  std::string program = TOVRIX_BINARY;     // argv[0] is this path
  bool coreFiles = true;                   // false: a crash leaves no core file
  // As after `<&-`, `>&-` and `2>&-`.
  bool stdinClosed = false, stdoutClosed = false, stderrClosed = false;
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, in bytes
};

class Process {
 public:
  explicit Process(const Options& o) {
    std::vector<std::string> env = {"TERM=dumb"};
    Launch launch;
    if (o.callerOnSocket) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw std::runtime_error("socketpair");
      master_ = sv[0];
      slave_ = sv[1];
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
      // Handed down under the number it has here, which the test can name.
      launch.passDown.emplace_back(slave_, slave_);
      env.push_back("TOVRIX_COM1=fd:" + std::to_string(slave_));
    } else if (o.withCaller) {
      pty_ = std::make_unique<Pty>();
      master_ = pty_->master;
      slave_ = pty_->slave;
      slaveName_ = pty_->name;
      env.push_back("TOVRIX_COM1=" + slaveName_);
    }
    for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
    launch.program = TOVRIX_BINARY;
    launch.argv0 = o.program;
    launch.args = o.args;
    launch.env = CleanEnvironment(env);
    launch.cwd = o.cwd;
    launch.in = o.stdinClosed ? ChildFd::Closed() : ChildFd::Pipe();
    launch.out = o.stdoutClosed ? ChildFd::Closed() : ChildFd::Pipe();
    launch.err = o.stderrClosed ? ChildFd::Closed() : ChildFd::AsStdout();
    launch.coreFiles = o.coreFiles;
    launch.fileSizeLimit = o.fileSizeLimit;
    run_ = std::make_unique<ProgramRun>(launch);
    stdin_ = run_->in();
    stdout_ = run_->out();
  }

  ~Process() {
    run_.reset();
    if (pty_) {
      pty_.reset();
    } else {
      for (int fd : {master_, slave_})
        if (fd >= 0) close(fd);
    }
  }

  // Bytes to the program as from the caller's terminal.
  void SendCaller(const std::string& bytes) { WriteAll(master_, bytes); }
  // Bytes to the program's local keyboard (stdin).
  void SendLocal(const std::string& bytes) { WriteAll(stdin_, bytes); }
  void CloseLocal() {
    run_->CloseIn();
    stdin_ = -1;
  }
  // The caller hangs up: the pty's master side goes away.
  void HangUp() {
    if (pty_) {
      pty_->CloseMaster();
      pty_->CloseSlave();
    } else {
      close(master_);
      close(slave_);
    }
    master_ = -1;
    slave_ = -1;
  }

  // Everything received so far.
  const std::string& Caller() const { return caller_; }
  const std::string& Local() const { return local_; }

  // Pumps output until the caller's stream holds needle (from offset `from`), or the
  // time runs out. Returns true when found.
  bool WaitCaller(const std::string& needle, int timeoutMs = 5000, size_t from = 0) {
    return WaitFor([&] { return caller_.find(needle, from) != std::string::npos; }, timeoutMs);
  }
  // Pumps until the caller's stream has grown past `from` bytes.
  bool WaitCallerGrows(size_t from, int timeoutMs) {
    return WaitFor([&] { return caller_.size() > from; }, timeoutMs);
  }
  bool WaitLocal(const std::string& needle, int timeoutMs = 5000, size_t from = 0) {
    return WaitFor([&] { return local_.find(needle, from) != std::string::npos; }, timeoutMs);
  }
  // Waits until nothing more arrives for quietMs.
  void Settle(int quietMs = 300, int timeoutMs = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t seen = caller_.size() + local_.size();
    auto quietSince = Clock::now();
    while (Clock::now() < deadline) {
      Pump(20);
      size_t now = caller_.size() + local_.size();
      if (now != seen) {
        seen = now;
        quietSince = Clock::now();
      } else if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
        return;
      }
    }
  }

  // Waits for the exit; returns the exit code, or -1 on a timeout or a signal.
  int Wait(int timeoutMs = 10000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited_) {
      Pump(10);
      if (const std::optional<int> status = run_->TryReap()) {
        exited_ = true;
        code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        break;
      }
      if (Clock::now() > deadline) return -1;
    }
    Pump(0);
    return code_;
  }

  pid_t pid() const { return run_->pid(); }
  // The harness's ends of the caller's line and of the local keyboard's pipe.
  int CallerFd() const { return master_; }
  int LocalKeysFd() const { return stdin_; }
  // The harness's own descriptor of the caller's line (the pty slave).
  int CallerLineFd() const { return slave_; }
  // The device the program opened as the caller's line (the pty slave's name).
  const std::string& CallerLineName() const { return slaveName_; }
  // The caller's line as it was set up, before the program started: read after
  // the launch, it may already hold the program's own settings.
  const termios& CallerLineBefore() const {
    if (!pty_) throw std::logic_error("the caller is not on a pseudo-terminal");
    return pty_->before;
  }

 private:
  using Clock = std::chrono::steady_clock;

  template <typename Pred>
  bool WaitFor(Pred done, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }

  void Pump(int timeoutMs) {
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {master_, POLLIN, 0}};
    int n = poll(fds, master_ >= 0 ? 2 : 1, timeoutMs);
    if (n <= 0) return;
    char buf[4096];
    if (fds[0].revents) {
      for (;;) {
        ssize_t r = read(stdout_, buf, sizeof buf);
        if (r <= 0) break;
        local_.append(buf, static_cast<size_t>(r));
      }
    }
    if (master_ >= 0 && fds[1].revents) {
      for (;;) {
        ssize_t r = read(master_, buf, sizeof buf);
        if (r <= 0) break;
        caller_.append(buf, static_cast<size_t>(r));
      }
    }
  }

  static void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          usleep(1000);
          continue;
        }
        throw std::runtime_error("write to the program failed");
      }
      done += static_cast<size_t>(w);
    }
  }

  std::unique_ptr<Pty> pty_;
  std::unique_ptr<ProgramRun> run_;
  int master_ = -1, slave_ = -1, stdin_ = -1, stdout_ = -1;
  std::string slaveName_;
  std::string caller_, local_;
  bool exited_ = false;
  int code_ = -1;
};

// Reads a whole file as bytes.
inline std::string ReadFileBytes(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return out;
}

}  // namespace tovrix::e2e
