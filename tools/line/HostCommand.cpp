/*
 * Starts a command on a new pseudo-terminal, learns through a pipe whether its exec worked, and
 * follows the child through a pidfd. Start leaves the parent with the master side and the pidfd;
 * once the latter turns readable, Ended collects the wait status and keeps it for later calls.
 * After that wait the pid may belong to another process, so reaped_ also silences Signal.
 * ShellStatus and DescribeStatus turn the status into an exit code and into text.
 */
#include "tools/line/HostCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tovrix::line {
namespace {

// A DOS screen, for a host that asks its terminal's size.
constexpr unsigned short kRows = 25, kCols = 80;

}  // namespace

HostCommand::~HostCommand() {
  CloseMaster();
  if (pidFd_ >= 0) close(pidFd_);
}

bool HostCommand::Start(const HostLaunch& launch, std::string& error) {
  execError_ = 0;
  command_ = launch.command;
  // Close-on-exec matters here: a host holding a copy of its own master would not see its input
  // end when CloseMaster runs.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    error = std::string("no pseudo-terminal for the host: ") + std::strerror(errno);
    return false;
  }
  // Opened before the fork, so that raw mode and the screen size are in place before the host's
  // first read or write.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = std::string(name) + ": " + std::strerror(errno);
    return false;
  }
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);  // ISIG, ICANON, ECHO and the translations off
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &t);
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  ioctl(master_, TIOCSWINSZ, &ws);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  // Everything the child needs is made before the fork.
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) {
    const std::string have = *e;
    const std::string name = have.substr(0, have.find('='));
    bool replaced = false;
    // The comparison takes in the '=': an added "TERM=x" replaces TERM but leaves TERMCAP alone.
    for (const std::string& add : launch.env)
      if (add.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) envStrings.push_back(have);
  }
  envStrings.insert(envStrings.end(), launch.env.begin(), launch.env.end());
  std::vector<std::string> argvStrings = launch.command;
  // These pointers reach into argvStrings and envStrings, so neither may change between here and
  // the exec.
  std::vector<char*> argv, envp;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigset_t none;
  sigemptyset(&none);

  int report[2];
  // A successful exec closes the child's write end, and the parent reads 0 bytes; a failure sends
  // two ints, the stage and the errno.
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    close(slave);
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    close(slave);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid_ == 0) {
    // _exit skips the exit handlers and buffered output copied from the parent, which would
    // otherwise run or be written twice.
    auto die = [&](int stage) {
      const int why[2] = {stage, errno};
      ssize_t ignored = write(report[1], why, sizeof why);
      (void)ignored;
      _exit(127);
    };
    // A session of its own: the caller's terminal, if tovrix-line has one, is
    // not the host's, and the host's group can be signalled as one.
    if (setsid() < 0) die(1);
    // Works only after setsid, since just a session leader without a controlling terminal can take
    // one.
    if (launch.controllingTerminal && ioctl(slave, TIOCSCTTY, 0) != 0) die(2);
    // The error side first: it may be descriptor 0 or 1, which the slave takes.
    const int err = fcntl(launch.stderrFd, F_DUPFD_CLOEXEC, 3);
    if (err < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(err, 2) < 0) die(3);
    // Ignored signals and the signal mask both survive an exec, so the host would inherit ours
    // without this reset.
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &byDefault, nullptr);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    die(4);
  }
  close(slave);
  // While the parent kept this end open, the read below would never see the pipe end after a good
  // exec.
  close(report[1]);
  int why[2] = {0, 0};
  ssize_t got;
  do {
    got = read(report[0], why, sizeof why);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof why)) {
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    const char* stages[] = {"", "setsid", "taking its controlling terminal",
                            "setting up its descriptors", "exec"};
    // An exec that finds no file gives "COMMAND: exec: No such file or directory".
    error = launch.command[0] + ": " + stages[why[0] >= 1 && why[0] <= 4 ? why[0] : 4] + ": " +
            std::strerror(why[1]);
    if (why[0] == 4) execError_ = why[1];
    pid_ = -1;
    return false;
  }
  // The child has not been waited for yet, so its pid cannot have been reused, even if it has
  // already ended.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) {
    error = std::string("pidfd_open: ") + std::strerror(errno) + " (Linux 5.3 or later is needed)";
    Signal(SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    return false;
  }
  fcntl(pidFd_, F_SETFD, FD_CLOEXEC);
  return true;
}

void HostCommand::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool HostCommand::Ended(int& status) {
  // After a failed start pid_ is -1, so the answer is false although the child was reaped.
  if (reaped_) {
    status = status_;
    return pid_ > 0;
  }
  if (pid_ <= 0) return false;
  int s = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &s, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  reaped_ = true;
  status_ = status = s;
  return true;
}

void HostCommand::Signal(int sig) const {
  if (pid_ <= 0 || reaped_) return;
  // The negative pid addresses the process group that setsid created; the host alone is the
  // fallback when that fails.
  if (kill(-pid_, sig) != 0) kill(pid_, sig);
}

int ShellStatus(int s) {
  if (WIFEXITED(s)) return WEXITSTATUS(s);
  // A host killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(s)) return 128 + WTERMSIG(s);
  return 1;
}

std::string DescribeStatus(int s) {
  if (WIFEXITED(s)) return "exited with status " + std::to_string(WEXITSTATUS(s));
  if (WIFSIGNALED(s)) {
    // Gives the name without "SIG", or null for a number it does not know, and then only the
    // number is shown.
    const char* name = sigabbrev_np(WTERMSIG(s));
    return "killed by signal " + std::to_string(WTERMSIG(s)) +
           (name ? std::string(" (SIG") + name + ")" : std::string());
  }
  return "ended with wait status " + std::to_string(s);
}

}  // namespace tovrix::line
