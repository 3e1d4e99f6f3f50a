#include "program/ProgramMain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/unix/CallerLines.h"
#include "platform/unix/StandardDescriptors.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixPlatform.h"
#include "program/StdioCaller.h"
#include "session/InfoOptions.h"
#include "session/Startup.h"
#include "terminal/FileMessages.h"
#include "terminal/Ending.h"
#include "visit/ProgramEnd.h"

namespace tovrix {

int ProgramMain(int argc, char** argv, const PlatformWraps& wraps) {
  // Before anything opens a file: closed standard descriptors would hand their
  // numbers to host files, and the log or the console would write into those.
  OpenClosedStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);  // a caller on a socket who hangs up is carrier loss
  // Past the file-size limit a write fails with EFBIG instead of killing us: the
  // log skips the line, the save reports the failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  // --version and --help only print; no terminal, port or host file is touched.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (const auto info = InfoOptionText(args, argc > 0 ? argv[0] : "tovrix")) {
    std::fputs(info->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // HUP and TERM end the visit as a lost carrier does, through the way out below:
  // exit code 0, nothing saved, the line and the terminal put back.
  InstallHangUpHandler();

  auto files = MakeUnixFileSystem();
  // The console first: where the log may go depends on where the console draws.
  const ConsoleChoice choice = ChooseConsole(
      std::getenv("TOVRIX_CONSOLE"),
      CallerOnStandardIo(*files, args, [](const char* name) { return std::getenv(name); }));
  LogSurroundings around;
  // With a silent console the log is the one place a sysop can read why a visit ended.
  around.consoleSilent = choice.mode == ConsoleMode::Off;
  around.callerLines = CallerLineFiles([](const char* name) { return std::getenv(name); });
  if (choice.drawsOnTerminal) around.consoleTerminal = IdentityOf(STDOUT_FILENO);
  auto log = MakeUnixDiagnosticLog(around);
  for (const std::string* line : {&choice.rejected, &choice.notUsed})
    if (!line->empty()) log->Event(*line);

  LocalTerminal local = MakeUnixLocalTerminal(choice);
  // No full screen after all (a terminal the library cannot drive): nothing to wait for.
  if (!local.drawsOnTerminal) log->WriteHeldLines();
  std::unique_ptr<SerialPort> port = MakeUnixSerialPort(log.get());
  if (local.portTap) port = local.portTap(std::move(port));
  std::unique_ptr<Clock> clock = MakeUnixClock();
  if (wraps.clock) clock = wraps.clock(std::move(clock));
  Console console(std::move(local.display));
  Context ctx(Platform{*files, *port, console, *local.keyboard, *clock, *log});
  ctx.programPath = argc > 0 ? argv[0] : "tovrix";
  ctx.args = args;
  FileMessages fileMessages(ctx);
  ctx.fileEvents = &fileMessages;

  int code = 0;
  try {
    RunProgram(ctx);
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    console.Write("Fatal error: not enough memory\r\n");
    code = ENOMEM;
    try {
      LogEnd(ctx, EndReason::OutOfMemory, code);
    } catch (const std::bad_alloc&) {
      // Nothing to be done: the end goes unlogged.
    }
  } catch (const std::exception& e) {
    // Nothing should get here; if something does, the port and the terminal are
    // still put back below instead of being left to a crash.
    console.Write(std::string("Fatal error: ") + e.what() + "\r\n");
    code = 1;
    LogEnd(ctx, EndReason::InternalError, code, e.what());
  }
  port->PortClose(ctx.line.PortIndex);
  console.Finish();
  local.keyboard->Restore();
  // The screen is put back: what the log held while it was drawn can be read now.
  log->WriteHeldLines();
  return code;
}

}  // namespace tovrix
