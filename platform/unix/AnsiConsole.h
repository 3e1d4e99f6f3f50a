// The console for a DOS screen with ANSI.SYS (TOVRIX_CONSOLE=ansi), as under a DOS
// emulator that copies the door's standard output onto the DOS console: while a
// caller's line is open, standard output gets the code-page text and ANSI
// sequences the door sends the caller, as the program put them (before telnet's
// escapes and the UTF-8 translation), so the DOS screen shows the caller's
// screen. Requests for a terminal report (the ANSI probe) are left out: ANSI.SYS
// would answer them into the door's own keyboard. With no line open (start-up,
// a local visit, after the end) the local screen is drawn there instead, with the
// same kind of sequences.
#pragma once

#include <memory>
#include <string>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/unix/ConsoleWriter.h"

namespace tovrix {

// The one stream onto standard output that both the caller's bytes and the drawn
// screen go into, in order.
class AnsiConsoleOutput {
 public:
  // What a console that stops taking output may owe it before the rest is left
  // out; the screen is then drawn afresh once it takes output again.
  static constexpr size_t kMaxBacklog = 65536;

  explicit AnsiConsoleOutput(std::unique_ptr<ConsoleWriter> writer);

  // The caller's line opened or closed: while it is open, the caller's bytes
  // are the picture.
  void SetMirroring(bool on);
  bool Mirroring() const { return mirroring_; }
  // Bytes the program put for the caller.
  void CallerBytes(const uint8_t* bytes, size_t n);
  // Bytes of the drawn screen.
  void Screen(const std::string& bytes);
  // Sends what waits; never holds the visit up.
  void Send();
  void Drain();
  // The picture was lost (left out, or the caller's bytes have stopped being it):
  // the drawn screen must be painted whole at its next chance. Taken once.
  bool TakeRepaint();

 private:
  void Queue(const std::string& bytes);

  std::unique_ptr<ConsoleWriter> writer_;
  bool mirroring_ = false;
  bool repaint_ = false;
  std::string held_;  // an ESC sequence not yet known to be a report request
};

// The local screen drawn with ANSI.SYS sequences while no caller's line is open.
std::unique_ptr<ConsoleDisplay> MakeAnsiDisplay(std::shared_ptr<AnsiConsoleOutput> output);

// The port, with what it is given for the caller shown on the console too.
std::unique_ptr<SerialPort> ShowCallerOutput(std::unique_ptr<SerialPort> port,
                                             std::shared_ptr<AnsiConsoleOutput> output);

}  // namespace tovrix
