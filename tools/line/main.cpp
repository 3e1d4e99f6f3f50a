// tovrix-line [options] -- COMMAND [ARGS...]: owns the caller's line, runs the
// host (a DOS emulator) on a pseudo-terminal with the line relayed to it, and
// lends the line to the Tovrix door the host starts. See tovrix-line(1).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/unix/FileIdentity.h"
#include "platform/unix/LoanSocket.h"
#include "platform/unix/StandardDescriptors.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixDiagnosticLog.h"
#include "tools/line/CallerLine.h"
#include "tools/line/HostCommand.h"
#include "tools/line/LineOptions.h"
#include "tools/line/LineRelay.h"
#include "visit/Version.h"

namespace {

using namespace tovrix;
using namespace tovrix::line;

// The loan socket's directory: made private (mkdtemp gives 0700), removed at the end.
class SocketDirectory {
 public:
  ~SocketDirectory() {
    if (!socket_.empty()) unlink(socket_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool Make(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovrix-line-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
      error = templ + ": " + std::strerror(errno);
      return false;
    }
    dir_ = templ;
    socket_ = dir_ + "/line";
    return true;
  }
  const std::string& Socket() const { return socket_; }

 private:
  std::string dir_, socket_;
};

int Run(const std::string& name, const LineOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);  // a caller or a door that has gone is a return value
  InstallHangUpHandler();
  CallerLine caller;
  std::string error;
  if (!caller.Take(options.line, error)) {
    std::fprintf(stderr, "%s: the caller's line: %s\n", name.c_str(), error.c_str());
    LogSurroundings around;
    around.consoleSilent = true;
    UnixDiagnosticLog(ChooseLogTarget(std::getenv("TOVRIX_LOG"), around))
        .Event("end: the caller's line " + error + ", exit code " + std::to_string(kExitSetUp));
    return kExitSetUp;
  }
  // tovrix-line has no screen of its own; its log never goes to the caller's line.
  LogSurroundings around;
  around.consoleSilent = true;
  for (const int fd : {caller.In(), caller.Out()})
    if (const auto id = IdentityOf(fd)) around.callerLines.push_back(*id);
  UnixDiagnosticLog log(ChooseLogTarget(std::getenv("TOVRIX_LOG"), around));
  auto fail = [&](const std::string& what, int code) {
    if (!caller.Is(2)) std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
    log.Event("end: " + what + ", exit code " + std::to_string(code));
    return code;
  };

  SocketDirectory dir;
  if (!dir.Make(error)) return fail("no directory for the loan socket: " + error, kExitSetUp);
  const int listenFd = ListenForLoans(dir.Socket(), error);
  if (listenFd < 0) return fail("no loan socket: " + error, kExitSetUp);

  // The host's standard error is ours, unless ours is the caller's line (a
  // socket under systemd Accept=yes): then its lines go to the log.
  int errPipe[2] = {-1, -1};
  HostLaunch launch;
  launch.command = options.command;
  launch.controllingTerminal = options.ctty;
  for (int n = 1; n <= 4; ++n)
    launch.env.push_back("TOVRIX_COM" + std::to_string(n) + "=line:" + dir.Socket());
  if (caller.Is(2)) {
    if (pipe2(errPipe, O_CLOEXEC) != 0)
      return fail(std::string("pipe: ") + std::strerror(errno), kExitSetUp);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    launch.stderrFd = errPipe[1];
  }
  HostCommand host;
  const bool started = host.Start(launch, error);
  if (errPipe[1] >= 0) close(errPipe[1]);
  if (!started) {
    if (errPipe[0] >= 0) close(errPipe[0]);
    close(listenFd);
    const int code = host.ExecError() == ENOENT ? kExitNotFound
                     : host.ExecError() != 0    ? kExitNotRun
                                                : kExitSetUp;
    return fail("host not started: " + error, code);
  }
  RelayParts parts{caller,
                   host,
                   listenFd,
                   dir.Socket(),
                   log,
                   options.telnet,
                   [](pid_t pid) { return ProcParent(pid); },
                   errPipe[0]};
  const int code = LineRelay(parts).Run();
  caller.PutBack();
  close(listenFd);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  tovrix::OpenClosedStandardDescriptors();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string name = argc > 0 && argv[0][0] != '\0'
                               ? std::filesystem::path(argv[0]).filename().string()
                               : "tovrix-line";
  LineOptions options;
  std::string error;
  switch (ParseLineOptions(args, options, error)) {
    case LineRequest::Help:
      std::fputs(LineUsage(name).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case LineRequest::Version:
      std::printf("tovrix-line %s\n", tovrix::kVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case LineRequest::Wrong:
      std::fprintf(stderr, "%s: %s\n%s", name.c_str(), error.c_str(), LineUsage(name).c_str());
      return kExitUsage;
    case LineRequest::Run: break;
  }
  return Run(name, options);
}
