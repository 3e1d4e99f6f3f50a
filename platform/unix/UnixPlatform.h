// The Linux side of the platform seam.
#pragma once

#include <memory>

#include "platform/Console.h"
#include "platform/Platform.h"

namespace tovrix {

std::unique_ptr<FileSystem> MakeUnixFileSystem();
// The port tells log why it did not open (none: it tells nobody).
std::unique_ptr<SerialPort> MakeUnixSerialPort(DiagnosticLog* log = nullptr);
std::unique_ptr<Clock> MakeUnixClock();
// The log that TOVRIX_LOG names; unset, standard error when the console is silent
// and standard error is a place of its own.
std::unique_ptr<DiagnosticLog> MakeUnixDiagnosticLog(bool consoleSilent);

// The sysop's side: a terminal renderer and keyboard when stdout/stdin are a
// terminal, a headless writer when stdout is not, neither reading nor setting a
// terminal that another job holds (a start in the background), and with the stdio
// port (the caller on stdin/stdout) a silent console and no keyboard.
struct LocalTerminal {
  std::unique_ptr<ConsoleDisplay> display;  // may be null: silent
  std::unique_ptr<Keyboard> keyboard;
};
LocalTerminal MakeUnixLocalTerminal(bool stdioPort);

}  // namespace tovrix
