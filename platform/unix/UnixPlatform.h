// The Linux side of the platform seam.
#pragma once

#include <functional>
#include <memory>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/unix/ConsoleChoice.h"
#include "platform/unix/UnixDiagnosticLog.h"

namespace tovrix {

std::unique_ptr<FileSystem> MakeUnixFileSystem();
// The port tells log why it did not open (none: it tells nobody).
std::unique_ptr<SerialPort> MakeUnixSerialPort(DiagnosticLog* log = nullptr);
std::unique_ptr<Clock> MakeUnixClock();
// The log that TOVRIX_LOG names (UnixDiagnosticLog.h says where it may go).
std::unique_ptr<UnixDiagnosticLog> MakeUnixDiagnosticLog(const LogSurroundings& around);

// The sysop's side: what ChooseConsole decided (ConsoleChoice.h) — a terminal
// renderer, plain text, the caller's ANSI bytes or nothing — and the keyboard on
// standard input unless that is the caller's (the stdio port) or a terminal that
// another job holds.
struct LocalTerminal {
  std::unique_ptr<ConsoleDisplay> display;  // may be null: silent
  std::unique_ptr<Keyboard> keyboard;
  // A full screen is drawn on standard output's terminal.
  bool drawsOnTerminal = false;
  // Wraps the caller's port when the console shows what the caller is sent.
  std::function<std::unique_ptr<SerialPort>(std::unique_ptr<SerialPort>)> portTap;
};
LocalTerminal MakeUnixLocalTerminal(const ConsoleChoice& choice);

}  // namespace tovrix
