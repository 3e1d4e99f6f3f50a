// Starts a program for a test or a benchmark, the real tovrix binary or a tool such
// as socat, with exactly what the caller names: arguments, environment, directory,
// standard descriptors, descriptors handed down, session and process group.
// Nothing comes along by accident: every other descriptor is closed in the child,
// its signals are at their defaults and unblocked, and a program that cannot be
// started is an exception in the parent rather than an exit code to puzzle over.
// Safe to use from several threads at once.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrix {

// The environment tests give a program: PATH=/usr/bin:/bin, LANG=C.UTF-8 and the
// test's own TZ when it has one, then extra ("NAME=value"; a name given again
// replaces the value before it).
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra = {});

// What one of the child's standard descriptors is.
struct ChildFd {
  enum class Kind { Null, Inherit, Pipe, Fd, AsStdout, Closed };
  Kind kind = Kind::Null;
  int fd = -1;

  static ChildFd Null() { return {Kind::Null, -1}; }        // /dev/null
  static ChildFd Inherit() { return {Kind::Inherit, -1}; }  // the parent's own
  // A pipe whose other end the parent keeps (it writes stdin, reads the others).
  static ChildFd Pipe() { return {Kind::Pipe, -1}; }
  // A descriptor of the parent's: a pseudo-terminal's slave, a socket, a log file.
  static ChildFd Of(int fd) { return {Kind::Fd, fd}; }
  // Standard error only: wherever standard output goes.
  static ChildFd AsStdout() { return {Kind::AsStdout, -1}; }
  // Not open at all, as after `>&-` in a shell.
  static ChildFd Closed() { return {Kind::Closed, -1}; }
};

enum class Group {
  Inherit,     // the parent's session and process group
  NewGroup,    // a process group of its own, in the parent's session (a background job)
  NewSession,  // a session of its own, as a service or a terminal's first program
};

struct Launch {
  // A path, or a name looked up in the PATH of env.
  std::string program;
  std::vector<std::string> args;  // after argv[0]
  std::string argv0;              // empty: program
  std::vector<std::string> env = CleanEnvironment();
  std::string cwd;  // empty: the parent's
  ChildFd in = ChildFd::Null();
  ChildFd out = ChildFd::Null();
  ChildFd err = ChildFd::Null();
  // Descriptors handed down besides the standard three, each as {the parent's
  // descriptor, the number the child gets it under}, for TOVRIX_COM1=fd:N.
  std::vector<std::pair<int, int>> passDown;
  Group group = Group::Inherit;
  // With Group::NewSession: the child's descriptor (0-2 or one handed down) whose
  // terminal becomes its controlling terminal; -1 none.
  int controllingTerminal = -1;
  bool coreFiles = true;  // false: a crash leaves no core file
  // The child's file-size limit (RLIMIT_FSIZE, as `ulimit -f` sets it); unset: the parent's.
  std::optional<rlim_t> fileSizeLimit;
};

// One started program. Destroying it kills a child that is still running (its
// whole group when it has one of its own) and reaps it.
class ProgramRun {
 public:
  explicit ProgramRun(const Launch& launch);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes, -1 where the child got none. The ends the
  // parent reads do not block; the one it writes does.
  int in() const { return in_; }
  int out() const { return out_; }
  int err() const { return err_; }
  void CloseIn();

  void Signal(int sig) const;
  // The wait status once the child has ended, nullopt while it runs; usage gets
  // its resource use when it has just been reaped.
  std::optional<int> TryReap(rusage* usage = nullptr);
  int Reap(rusage* usage = nullptr);  // waits for the end
  bool Ended() const { return ended_; }
  int Status() const { return status_; }
  // Kills the child (its group when it has one of its own) and reaps it.
  void Kill();
  // The caller takes the child over (it waits for it itself): nothing is killed
  // or reaped here any more. Returns its pid.
  pid_t Release();

 private:
  pid_t pid_ = -1;
  bool ownGroup_ = false;
  bool ended_ = false;
  int status_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// A pseudo-terminal pair that is nobody's controlling terminal until a child takes
// it. Both descriptors are closed on exec; the master does not block.
struct PtyOptions {
  bool raw = true;
  speed_t speed = 0;                  // 0: as the system sets it
  unsigned short rows = 0, cols = 0;  // 0: no window size
};

class Pty {
 public:
  explicit Pty(const PtyOptions& options = {});
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void CloseMaster();
  void CloseSlave();

  int master = -1, slave = -1;
  std::string name;  // the slave's device
  termios before{};  // the slave's modes once set up
};

}  // namespace tovrix
