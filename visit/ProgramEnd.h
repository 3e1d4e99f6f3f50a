// The program's single way out: every end throws ProgramExit, and main catches it,
// closes the port, restores the terminal and exits with the code.
#pragma once

namespace tovrix {

// Why the program ended, for the diagnostic log.
enum class EndReason {
  Normal,  // the caller quit, or declined the ANSI warning
  CarrierLost,
  HangUpSignal,   // the host hung up or ended the door (SIGHUP, SIGTERM)
  Inactivity,     // the line editor's logout
  FileNotOpened,  // a host file stayed locked or missing for every attempt
  FullDisk,       // a record could not be written whole
  SaveFailed,     // the caller's record was no longer there to save into
  FatalError,     // an I/O failure with its errno
  Usage,          // the usage screen, after an argument error or without one
  PortFailure,
  Break,  // Ctrl-C on the local keyboard
  OutOfMemory,
  InternalError,  // an exception that nothing else caught
};

// The error number of a read that came back short, as the system numbers it.
constexpr int kShortReadError = 100;

struct ProgramExit {
  int code;
  EndReason reason = EndReason::Normal;
};

}  // namespace tovrix
