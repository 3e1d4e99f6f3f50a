// One visit's worth of fakes, with a Context wired to them and to the file
// messages the real program uses.
#pragma once

#include "platform/Console.h"
#include "platform/fake/FakePlatform.h"
#include "terminal/FileMessages.h"
#include "visit/Context.h"

namespace tovrix {

struct FakeWorld {
  FakeClock clock;
  FakeFileSystem files{clock};
  FakePort port{clock};
  FakeKeyboard keyboard{clock};
  Console console;
  FakeDiagnosticLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  FileMessages fileMessages{ctx};

  FakeWorld() { ctx.fileEvents = &fileMessages; }
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  const ScreenModel& screen() const { return console.Screen(); }
  // Puts the visit in remote mode with an open port (PortIndex 0).
  void GoRemote() {
    ctx.line.LocalMode = false;
    ctx.line.PortIndex = 0;
    port.isOpen = true;
    keyboard.breakEnabled = false;
  }
};

}  // namespace tovrix
