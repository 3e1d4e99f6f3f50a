/*
 * Settles the console mode from the setting and from what standard output turns out to be. A
 * caller on stdio overrides the setting; otherwise the descriptors are probed for a default, which
 * stands in for auto and for curses without a usable terminal. A bad setting never stops the
 * choice: it is reported as text in the result.
 */
#include "platform/unix/ConsoleChoice.h"

#include <unistd.h>

#include <cctype>

#include "platform/unix/JobControl.h"

namespace tovrix {
namespace {

const char* NameOf(ConsoleMode mode) {
  switch (mode) {
    case ConsoleMode::Auto: return "auto";
    case ConsoleMode::Curses: return "curses";
    case ConsoleMode::Ansi: return "ansi";
    case ConsoleMode::Plain: return "plain";
    case ConsoleMode::Off: return "off";
  }
  return "";
}

}  // namespace

bool ParseConsoleMode(const char* value, ConsoleMode& mode) {
  std::string v = value ? value : "";
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (ConsoleMode m : {ConsoleMode::Auto, ConsoleMode::Curses, ConsoleMode::Ansi,
                        ConsoleMode::Plain, ConsoleMode::Off}) {
    // An empty value, which null also becomes, matches Auto on the first pass.
    if (v == NameOf(m) || (v.empty() && m == ConsoleMode::Auto)) {
      mode = m;
      return true;
    }
  }
  return false;
}

ConsoleChoice ChooseConsole(const char* value, bool stdioPort, int outFd, int inFd) {
  ConsoleChoice c;
  ConsoleMode asked = ConsoleMode::Auto;
  if (!ParseConsoleMode(value, asked)) {
    // value cannot be null here, because null parses as Auto.
    c.rejected = std::string("setting: TOVRIX_CONSOLE=\"") + value +
                 "\" rejected: expected auto, curses, ansi, plain or off";
    asked = ConsoleMode::Auto;
  }
  if (stdioPort) {
    if (asked != ConsoleMode::Auto && asked != ConsoleMode::Off)
      c.notUsed = std::string("setting: TOVRIX_CONSOLE=") + NameOf(asked) +
                  " not used: standard output is the caller's line (stdio)";
    // Returns before any probing, so screenHeld, keysHeld and drawsOnTerminal stay false.
    c.mode = ConsoleMode::Off;
    c.callerOnStdio = true;
    return c;
  }
  c.screenHeld = HeldByAnotherJob(outFd);
  c.keysHeld = HeldByAnotherJob(inFd);
  // A terminal held by another job counts as none, which also rules out curses below.
  const bool terminal = !c.screenHeld && isatty(outFd);
  ConsoleMode byDefault = c.screenHeld ? ConsoleMode::Off
                          : terminal   ? ConsoleMode::Curses
                                       : ConsoleMode::Plain;
  c.mode = asked == ConsoleMode::Auto ? byDefault : asked;
  // Only an explicit request for curses gets in here, since the default is curses just when
  // terminal is true.
  if (c.mode == ConsoleMode::Curses && !terminal) {
    c.notUsed = std::string("setting: TOVRIX_CONSOLE=curses not used: standard output is ") +
                (c.screenHeld ? "a terminal that another job holds" : "no terminal") + "; " +
                NameOf(byDefault) + " instead";
    c.mode = byDefault;
  }
  // Tested again because ansi may have been asked for while output goes to a pipe or file.
  c.drawsOnTerminal =
      (c.mode == ConsoleMode::Curses || c.mode == ConsoleMode::Ansi) && isatty(outFd);
  return c;
}

}  // namespace tovrix
