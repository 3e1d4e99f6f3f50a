// Makes the sysop's side of the console that ChooseConsole decided on.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/unix/AnsiConsole.h"
#include "platform/unix/CursesDisplay.h"
#include "platform/unix/HeadlessDisplay.h"
#include "platform/unix/JobControl.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixKeyboard.h"
#include "platform/unix/UnixPlatform.h"

namespace tovrix {

namespace {

std::unique_ptr<ConsoleWriter> ScreenWriter(const ConsoleChoice& choice) {
  return std::make_unique<ConsoleWriter>(choice.screenHeld
                                             ? ConsoleWriter::ForHeldTerminal(STDOUT_FILENO)
                                             : ConsoleWriter(STDOUT_FILENO));
}

}  // namespace

LocalTerminal MakeUnixLocalTerminal(const ConsoleChoice& choice) {
  LocalTerminal local;
  // Standard input is the caller's with the stdio port, and a terminal that
  // another job holds is neither read nor put into our modes.
  const int keys = choice.keysHeld || choice.callerOnStdio ? -1 : STDIN_FILENO;

  // The modes are read before the display changes any of them.
  auto keyboard = std::make_unique<UnixKeyboard>(keys);
  if (keyboard->IsTerminal()) GuardTerminalModes(STDIN_FILENO, keyboard->SavedModes());

  switch (choice.mode) {
    case ConsoleMode::Curses:
      local.display = MakeCursesDisplay(stdout, stdin);
      local.drawsOnTerminal = local.display != nullptr;
      if (!local.display) local.display = MakeHeadlessDisplay(STDOUT_FILENO);
      break;
    case ConsoleMode::Ansi: {
      auto output = std::make_shared<AnsiConsoleOutput>(ScreenWriter(choice));
      local.display = MakeAnsiDisplay(output);
      local.drawsOnTerminal = choice.drawsOnTerminal;
      local.portTap = [output](std::unique_ptr<SerialPort> port) {
        return ShowCallerOutput(std::move(port), output);
      };
      break;
    }
    case ConsoleMode::Plain:
      local.display = std::make_unique<HeadlessDisplay>(ScreenWriter(choice));
      break;
    case ConsoleMode::Auto:
    case ConsoleMode::Off: break;
  }

  keyboard->Start();
  if (keyboard->IsTerminal() || local.drawsOnTerminal) InstallTerminalGuard();
  local.keyboard = std::move(keyboard);
  return local;
}

}  // namespace tovrix
