/*
 * Checks ChooseConsole with real file descriptors, a pseudo-terminal and a pipe, over a table of
 * settings and kinds of standard output.
 */
#include "platform/unix/ConsoleChoice.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

// Standard output a terminal (a pseudo-terminal nobody's controlling one, so no
// job holds it) or a pipe, and what each TOVRIX_CONSOLE value then gives.
TEST(ConsoleChoice, TheValueAndStandardOutputDecide) {
  int master = -1, tty = -1, p[2];
  ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(p), 0);
  using M = ConsoleMode;
  struct Case {
    const char* value;
    bool stdio, terminal;
    M mode;
    bool drawsOnTerminal;
    const char* log;  // the line for the log, "" none
  };
  // With stdio both cases give Off, but only the explicit ansi produces a log line. curses on a
  // pipe falls back to plain, while ansi on a pipe is kept and merely does not draw on a terminal.
  // An unknown value is logged and then treated like auto, so vga on a terminal gives Curses.
  // Letter case does not matter.
  const std::vector<Case> cases = {
      {nullptr, false, true, M::Curses, true, ""},
      {nullptr, false, false, M::Plain, false, ""},
      {"", false, true, M::Curses, true, ""},
      {"AUTO", false, false, M::Plain, false, ""},
      {"curses", false, true, M::Curses, true, ""},
      {"Curses", false, false, M::Plain, false,
       "setting: TOVRIX_CONSOLE=curses not used: standard output is no terminal; plain instead"},
      {"ansi", false, true, M::Ansi, true, ""},
      {"ansi", false, false, M::Ansi, false, ""},
      {"plain", false, true, M::Plain, false, ""},
      {"off", false, true, M::Off, false, ""},
      {"ansi", true, false, M::Off, false,
       "setting: TOVRIX_CONSOLE=ansi not used: standard output is the caller's line (stdio)"},
      {nullptr, true, true, M::Off, false, ""},
      {"vga", false, true, M::Curses, true,
       "setting: TOVRIX_CONSOLE=\"vga\" rejected: expected auto, curses, ansi, plain or off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + (c.stdio ? " stdio" : "") +
                 (c.terminal ? " terminal" : " pipe"));
    const int out = c.terminal ? tty : p[1];
    const ConsoleChoice choice = ChooseConsole(c.value, c.stdio, out, c.terminal ? tty : p[0]);
    EXPECT_EQ(choice.mode, c.mode);
    EXPECT_EQ(choice.drawsOnTerminal, c.drawsOnTerminal);
    EXPECT_EQ(choice.callerOnStdio, c.stdio);
    // At most one of the two texts is expected to be filled, so joining them gives the one log
    // line to compare, or nothing.
    EXPECT_EQ(choice.rejected + choice.notUsed, c.log);
  }
  for (int fd : {master, tty, p[0], p[1]}) close(fd);
}

}  // namespace
}  // namespace tovrix
