// What the sysop's console is on this run (TOVRIX_CONSOLE): drawn with the
// terminal library, the caller's ANSI bytes for a DOS console with ANSI.SYS,
// plain text as into a log, or nothing at all. Decided before anything is
// written, since where the log may go depends on it.
#pragma once

#include <string>

namespace tovrix {

enum class ConsoleMode { Auto, Curses, Ansi, Plain, Off };

// Reads a TOVRIX_CONSOLE value: auto (also unset or empty), curses, ansi, plain
// or off, in any case. False for anything else.
bool ParseConsoleMode(const char* value, ConsoleMode& mode);

struct ConsoleChoice {
  ConsoleMode mode = ConsoleMode::Off;  // never Auto
  // Standard input and output are the caller's line (the stdio port).
  bool callerOnStdio = false;
  // Standard output, or input, is a terminal that another job holds (a start in
  // the background of a shell): it is neither read nor put into other modes.
  bool screenHeld = false;
  bool keysHeld = false;
  // The console draws a full screen on standard output's terminal: anything else
  // written to that terminal meanwhile would be painted over.
  bool drawsOnTerminal = false;
  // Lines for the log: a value that did not parse, a mode that could not be had.
  std::string rejected, notUsed;
};

// value is TOVRIX_CONSOLE (null when unset); stdioPort says the caller is on
// standard input and output, which then carry no console. auto draws with the
// terminal library on a terminal of our own, writes plain text where standard
// output is no terminal, and nothing on a terminal that another job holds (a
// listener started with `&` would write into the foreground job's screen).
ConsoleChoice ChooseConsole(const char* value, bool stdioPort, int outFd = 1, int inFd = 0);

}  // namespace tovrix
