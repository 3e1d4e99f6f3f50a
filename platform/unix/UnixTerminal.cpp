// Chooses the sysop's side of the console: drawn on a terminal, written out as text
// when standard output is a log, a pipe or a terminal that another job holds, or
// silent with the caller on stdio.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/unix/CursesDisplay.h"
#include "platform/unix/HeadlessDisplay.h"
#include "platform/unix/JobControl.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixKeyboard.h"
#include "platform/unix/UnixPlatform.h"

namespace tovrix {

LocalTerminal MakeUnixLocalTerminal(bool stdioPort) {
  LocalTerminal local;
  if (stdioPort) {
    // Standard input and output belong to the caller: no screen, no keyboard.
    auto keyboard = std::make_unique<UnixKeyboard>(-1);
    keyboard->Start();
    local.keyboard = std::move(keyboard);
    return local;
  }

  // Started in the background of a shell: the shell's terminal is neither read nor
  // put into our modes, and it gets the plain text a log would.
  const bool keysHeld = HeldByAnotherJob(STDIN_FILENO);
  const bool screenHeld = HeldByAnotherJob(STDOUT_FILENO);
  const bool screenIsTerminal = !screenHeld && isatty(STDOUT_FILENO);

  // The modes are read before the display changes any of them.
  auto keyboard = std::make_unique<UnixKeyboard>(keysHeld ? -1 : STDIN_FILENO);
  if (keyboard->IsTerminal()) GuardTerminalModes(STDIN_FILENO, keyboard->SavedModes());

  if (screenHeld) local.display = MakeBackgroundDisplay(STDOUT_FILENO);
  if (screenIsTerminal) local.display = MakeCursesDisplay(stdout, stdin);
  if (!local.display) local.display = MakeHeadlessDisplay(STDOUT_FILENO);

  keyboard->Start();
  if (keyboard->IsTerminal() || screenIsTerminal) InstallTerminalGuard();
  local.keyboard = std::move(keyboard);
  return local;
}

}  // namespace tovrix
