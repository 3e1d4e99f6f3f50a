/*
 * Starts a child program with the descriptors, process group, signals and limits a Launch asks
 * for, and collects its end. The constructor prepares everything, forks, and waits on a
 * close-on-exec pipe: a failed step in the child sends its stage and errno, while a successful
 * exec just closes the pipe. Signalling, killing and reaping share pid_ and ended_, so that a pid
 * already collected is left alone. Pty supplies a terminal pair whose slave can become the child's
 * descriptors.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace tovrix {
namespace {

[[noreturn]] void Fail(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// Where the start went wrong in the child, for the parent's message.
enum Stage : int { kSetsid = 1, kSetpgid, kDescriptors, kDirectory, kTerminal, kExec };

const char* StageName(int stage) {
  switch (stage) {
    case kSetsid: return "setsid";
    case kSetpgid: return "setpgid";
    case kDescriptors: return "setting up its descriptors";
    case kDirectory: return "chdir";
    case kTerminal: return "taking its controlling terminal";
    default: return "exec";
  }
}

std::string ValueOf(const std::vector<std::string>& env, const std::string& name) {
  std::string value;
  // The "=" belongs to the prefix, so PATH does not match PATHS=x. The last match wins, and a
  // missing name gives an empty string.
  for (const std::string& e : env)
    if (e.rfind(name + "=", 0) == 0) value = e.substr(name.size() + 1);
  return value;
}

// A bare name is looked up in the PATH that the child gets, before the fork, so
// that a missing tool is a clear error.
std::string Locate(const std::string& program, const std::vector<std::string>& env) {
  // A relative path with a slash is resolved by the exec, which comes after the child's chdir.
  if (program.find('/') != std::string::npos) return program;
  std::string path = ValueOf(env, "PATH");
  if (path.empty()) path = "/usr/bin:/bin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(program + " is not in PATH=" + path);
}

// Closes every descriptor from `from` on except those in keep (sorted); where the
// kernel has no close_range, one by one up to maxFd.
void CloseAllBut(int from, const int* keep, size_t n, int maxFd) {
  auto closeRange = [&](unsigned lo, unsigned hi) {
    if (lo > hi) return;
    if (syscall(SYS_close_range, lo, hi, 0) == 0) return;
    for (unsigned fd = lo; fd <= hi && fd <= static_cast<unsigned>(maxFd); ++fd)
      close(static_cast<int>(fd));
  };
  // From 3 with keep {5, 9} this closes 3-4, 6-8 and 10 upwards. An unsorted keep would lose
  // descriptors, since lo only moves up.
  unsigned lo = static_cast<unsigned>(from);
  for (size_t i = 0; i < n; ++i) {
    const unsigned k = static_cast<unsigned>(keep[i]);
    if (k < lo) continue;
    if (k > lo) closeRange(lo, k - 1);
    lo = k + 1;
  }
  closeRange(lo, ~0U);
}

}  // namespace

std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
  for (const std::string& e : extra) {
    const std::string name = e.substr(0, e.find('='));
    // Drops an earlier entry of the same name, so extra overrides the defaults and a later entry
    // in extra overrides an earlier one.
    std::erase_if(env, [&](const std::string& have) { return have.rfind(name + "=", 0) == 0; });
    env.push_back(e);
  }
  return env;
}

ProgramRun::ProgramRun(const Launch& launch) {
  // Everything the child needs is made here: between fork and exec it may only
  // make system calls, as another thread may hold the allocator's lock.
  const std::string path = Locate(launch.program, launch.env);
  std::vector<std::string> argvStrings = {launch.argv0.empty() ? launch.program : launch.argv0};
  argvStrings.insert(argvStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envStrings = launch.env;
  std::vector<char*> argv, envp;
  // These pointers aim into argvStrings and envStrings, which must stay unchanged until the exec.
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<int> toClose;  // the parent's copies of what only the child keeps
  // A constructor that throws gets no destructor call, so failure paths use this to close both the
  // child's ends and the parent's.
  auto cleanUp = [&] {
    for (int fd : toClose) close(fd);
    for (int* fd : {&in_, &out_, &err_})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
  };
  // {source in the parent, number in the child}
  std::vector<std::pair<int, int>> plan;
  int devNull = -1;
  // Returns the parent's descriptor for target, or the marks -2 (same as stdout) and -3 (closed).
  // The -2 is resolved for stderr only, below.
  auto source = [&](const ChildFd& c, int target) -> int {
    switch (c.kind) {
      case ChildFd::Kind::Inherit: return target;
      case ChildFd::Kind::Fd: return c.fd;
      case ChildFd::Kind::AsStdout: return -2;
      case ChildFd::Kind::Closed: return -3;
      case ChildFd::Kind::Null:
        if (devNull < 0) {
          devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
          if (devNull < 0) Fail("open /dev/null", errno);
          toClose.push_back(devNull);
        }
        return devNull;
      case ChildFd::Kind::Pipe: {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
          cleanUp();
          Fail("pipe", errno);
        }
        const bool childReads = target == 0;
        // The parent must drop the child's end after the fork: while it held a write end, reading
        // the other would never reach end of file.
        toClose.push_back(childReads ? p[0] : p[1]);
        int& mine = target == 0 ? in_ : target == 1 ? out_ : err_;
        mine = childReads ? p[1] : p[0];
        // Only the ends the parent reads are non-blocking, so an empty pipe gives EAGAIN there;
        // writes to the child's input may wait.
        if (!childReads) fcntl(mine, F_SETFL, fcntl(mine, F_GETFL) | O_NONBLOCK);
        return childReads ? p[0] : p[1];
      }
    }
    return -1;
  };
  plan.emplace_back(source(launch.in, 0), 0);
  plan.emplace_back(source(launch.out, 1), 1);
  const int errSource = source(launch.err, 2);
  plan.emplace_back(errSource == -2 ? plan[1].first : errSource, 2);
  for (const auto& [from, to] : launch.passDown) plan.emplace_back(from, to);
  // The standard descriptors the child finds closed.
  std::vector<int> closed;
  for (const auto& [from, to] : plan)
    if (from == -3) closed.push_back(to);
  std::erase_if(plan, [](const std::pair<int, int>& p) { return p.first == -3; });

  // Above every descriptor named, so that moving one never lands on another.
  int base = 3;
  // With 7 to 0, 8 to 1, 8 to 2 and 12 to 5 the base is 13.
  for (const auto& [from, to] : plan) base = std::max({base, from + 1, to + 1});
  std::vector<int> keep;
  for (const auto& [from, to] : plan)
    if (to >= 3) keep.push_back(to);
  std::sort(keep.begin(), keep.end());
  // Sized before the fork because the child must not allocate.
  std::vector<int> moved(plan.size(), -1);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const int maxFd = files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536
                        ? 65535
                        : static_cast<int>(files.rlim_cur) - 1;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigset_t none;
  sigemptyset(&none);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    cleanUp();
    Fail("pipe", errno);
  }
  pid_ = fork();
  if (pid_ < 0) {
    // The closes below could change errno.
    const int e = errno;
    close(report[0]);
    close(report[1]);
    cleanUp();
    Fail("fork", e);
  }
  if (pid_ == 0) {
    int reportFd = report[1];
    auto die = [&](int stage) {
      // errno is taken before any further call can change it. _exit then skips the exit handlers
      // and stdio buffers copied from the parent.
      const int why[2] = {stage, errno};
      ssize_t ignored = write(reportFd, why, sizeof why);
      (void)ignored;
      _exit(127);
    };
    close(report[0]);
    if (launch.group == Group::NewSession && setsid() < 0) die(kSetsid);
    if (launch.group == Group::NewGroup && setpgid(0, 0) != 0) die(kSetpgid);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &byDefault, nullptr);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!launch.coreFiles) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
    }
    // Moved out of the way first, or a dup2 onto its number would cut off the error report.
    reportFd = fcntl(report[1], F_DUPFD_CLOEXEC, base);
    if (reportFd < 0) {
      reportFd = report[1];
      die(kDescriptors);
    }
    // Two passes: all sources are copied to base or above, then put in place. For a swap of 0 and
    // 1, a single pass would overwrite one before it was copied. dup2 also leaves close-on-exec
    // off, so the targets survive the exec.
    for (size_t i = 0; i < plan.size(); ++i) {
      moved[i] = fcntl(plan[i].first, F_DUPFD_CLOEXEC, base);
      if (moved[i] < 0) die(kDescriptors);
    }
    for (size_t i = 0; i < plan.size(); ++i)
      if (dup2(moved[i], plan[i].second) < 0) die(kDescriptors);
    for (int fd : closed) close(fd);
    if (launch.fileSizeLimit) {
      const rlimit size{*launch.fileSizeLimit, *launch.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) die(kDescriptors);
    }
    // The report pipe stays open until the exec closes it.
    int kept[64];
    // A fixed array, again to avoid allocation; one of its 64 places is left for the report pipe.
    size_t n = 0;
    for (int fd : keep)
      if (n < 63) kept[n++] = fd;
    size_t at = n;
    while (at > 0 && kept[at - 1] > reportFd) {
      kept[at] = kept[at - 1];
      --at;
    }
    kept[at] = reportFd;
    CloseAllBut(3, kept, n + 1, std::max(maxFd, reportFd));
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) die(kDirectory);
    // Only a session leader can take a controlling terminal, so this needs Group::NewSession. The
    // number is the child's, as the descriptors are already in place.
    if (launch.controllingTerminal >= 0 && ioctl(launch.controllingTerminal, TIOCSCTTY, 0) != 0)
      die(kTerminal);
    execve(path.c_str(), argv.data(), envp.data());
    die(kExec);
  }

  // Otherwise the read below would never see end of file after a successful exec.
  close(report[1]);
  for (int fd : toClose) close(fd);
  ownGroup_ = launch.group != Group::Inherit;
  // Either side may be first; a shell sets the group from both for that reason.
  if (launch.group == Group::NewGroup) setpgid(pid_, pid_);
  int why[2] = {0, 0};
  ssize_t got;
  do {
    // Blocks until the child has executed the program or given up, so a bad start shows here as an
    // exception.
    got = read(report[0], why, sizeof why);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof why)) {
    // Collects the failed child now, as no destructor will.
    Reap();
    cleanUp();
    Fail("cannot start " + path + " (" + StageName(why[0]) + ")", why[1]);
  }
}

ProgramRun::~ProgramRun() {
  // A child neither reaped nor released does not outlive this object.
  if (pid_ > 0 && !ended_) Kill();
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void ProgramRun::CloseIn() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void ProgramRun::Signal(int sig) const {
  // Once reaped, the pid may belong to another process.
  if (pid_ > 0 && !ended_) kill(pid_, sig);
}

std::optional<int> ProgramRun::TryReap(rusage* usage) {
  if (ended_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  // Gives 0 while the child runs, which counts as no result yet. Once ended, later calls return
  // the stored status and leave usage untouched.
  if (wait4(pid_, &status, WNOHANG, usage) != pid_) return std::nullopt;
  ended_ = true;
  status_ = status;
  return status_;
}

int ProgramRun::Reap(rusage* usage) {
  if (ended_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  do {
    r = wait4(pid_, &status, 0, usage);
  } while (r < 0 && errno == EINTR);
  ended_ = true;
  // -1 stands for a wait that failed, for example because the child was collected elsewhere.
  status_ = r == pid_ ? status : -1;
  return status_;
}

void ProgramRun::Kill() {
  if (pid_ <= 0 || ended_) return;
  // A negative pid means the whole group, so the child's own children die too; if that fails, the
  // child alone is killed.
  if (!ownGroup_ || kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
  Reap();
}

pid_t ProgramRun::Release() {
  // Marking it ended makes the destructor, Signal and Kill leave the child running; waiting for it
  // passes to the caller.
  ended_ = true;
  return pid_;
}

Pty::Pty(const PtyOptions& options) {
  // O_NOCTTY keeps the terminal from becoming the caller's own controlling terminal.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("posix_openpt", errno);
  char buf[128];
  if (ptsname_r(master, buf, sizeof buf) != 0) Fail("ptsname", errno);
  name = buf;
  slave = open(buf, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail("open " + name, errno);
  termios t{};
  tcgetattr(slave, &t);
  if (options.raw) cfmakeraw(&t);
  if (options.speed != 0) {
    cfsetispeed(&t, options.speed);
    cfsetospeed(&t, options.speed);
  }
  tcsetattr(slave, TCSANOW, &t);
  if (options.rows != 0 || options.cols != 0) {
    winsize ws{};
    ws.ws_row = options.rows;
    ws.ws_col = options.cols;
    ioctl(master, TIOCSWINSZ, &ws);
  }
  // Read back after the changes, so before holds the settings the terminal really took.
  tcgetattr(slave, &before);
  // Lets a reader drain the master until EAGAIN without getting stuck.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  CloseMaster();
  CloseSlave();
}

void Pty::CloseMaster() {
  if (master >= 0) close(master);
  master = -1;
}

void Pty::CloseSlave() {
  // The parent closes its slave once the child has one; while it stays open, the master sees no
  // hang-up when the child ends.
  if (slave >= 0) close(slave);
  slave = -1;
}

}  // namespace tovrix
