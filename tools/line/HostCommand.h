// The host: COMMAND (the emulator with its arguments) on a pseudo-terminal of its
// own, in raw mode with ISIG off, so that every byte of the caller's is a byte
// and none a signal. The pseudo-terminal is not its controlling terminal unless
// asked, so closing it at a hang-up gives the host the end of its input rather
// than a SIGHUP.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tovrix::line {

struct HostLaunch {
  std::vector<std::string> command;
  // Added to the environment the host inherits, each "NAME=value", replacing a
  // variable of that name.
  std::vector<std::string> env;
  bool controllingTerminal = false;
  int stderrFd = 2;  // the host's standard error
};

class HostCommand {
 public:
  HostCommand() = default;
  ~HostCommand();
  HostCommand(const HostCommand&) = delete;
  HostCommand& operator=(const HostCommand&) = delete;

  // Starts the host. False with the reason.
  bool Start(const HostLaunch& launch, std::string& error);
  // Why the exec of a host that did not start failed (an errno), 0 when it was
  // something else.
  int ExecError() const { return execError_; }

  pid_t Pid() const { return pid_; }
  const std::vector<std::string>& Command() const { return command_; }
  // Readable once the host has ended (a pidfd).
  int EndFd() const { return pidFd_; }
  // The pseudo-terminal's master side, non-blocking; -1 once closed.
  int Master() const { return master_; }
  void CloseMaster();

  // The wait status once the host has ended, reaped; false while it runs.
  bool Ended(int& status);
  // A signal to the host's process group (it leads a session of its own).
  void Signal(int sig) const;

 private:
  std::vector<std::string> command_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int execError_ = 0;
};

// A wait status as a shell gives it: the exit code, or 128 and the signal.
int ShellStatus(int waitStatus);
// "exited with status 3", "killed by signal 9 (SIGKILL)".
std::string DescribeStatus(int waitStatus);

}  // namespace tovrix::line
