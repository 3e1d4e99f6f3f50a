// The local console is brought up to date before every wait, not after every
// text: the sysop's screen is current whenever the program waits, and a screen of
// texts costs the console one write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/fake/FakePlatform.h"
#include "session/Startup.h"
#include "terminal/Ending.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"
#include "terminal/Waiting.h"
#include "tests/support/ProgramEnd.h"
#include "visit/Context.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

// Keeps what a flush has shown apart from what is still waiting for one.
class FlushedDisplay : public ConsoleDisplay {
 public:
  void OnText(std::string_view bytes, const ScreenModel&) override { pending += bytes; }
  void OnChange(const ScreenModel&) override {}
  void Flush(const ScreenModel&) override {
    if (pending.empty()) return;
    shown += pending;
    pending.clear();
    ++writes;
  }
  void Finish(const ScreenModel& screen) override { Flush(screen); }

  std::string pending, shown;
  int writes = 0;
};

// Notes, at every wait, whether the console had shown all it was given.
class WatchedClock : public FakeClock {
 public:
  void Pause(unsigned ms) override {
    onWait("pause");
    FakeClock::Pause(ms);
  }
  bool WaitForInput(std::span<const int> fds, unsigned ms) override {
    onWait("wait");
    return FakeClock::WaitForInput(fds, ms);
  }
  std::function<void(const char*)> onWait = [](const char*) {};
};

// The same for a timed read of the line, which waits inside the port.
class WatchedPort : public FakePort {
 public:
  using FakePort::FakePort;
  int PortGet(int port, int ticks) override {
    if (ticks > 0) onWait("timed read");
    return FakePort::PortGet(port, ticks);
  }
  // A send that waits for the line is a wait too; it is looked at once it is out.
  void PortFlushTransmit(int port) override {
    const int before = writes;
    FakePort::PortFlushTransmit(port);
    if (sendsWait && writes > before) onWait("held send");
  }
  std::function<void(const char*)> onWait = [](const char*) {};
};

struct World {
  WatchedClock clock;
  FakeFileSystem files{clock};
  WatchedPort port{clock};
  FakeKeyboard keyboard{clock};
  FlushedDisplay* display = new FlushedDisplay;
  Console console{std::unique_ptr<ConsoleDisplay>(display)};
  FakeDiagnosticLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  std::vector<std::string> behind;  // waits at which the console was not current

  World() {
    ctx.line.LocalMode = false;
    ctx.line.PortIndex = 0;
    port.isOpen = true;
    keyboard.breakEnabled = false;
    auto check = [this](const char* what) {
      if (!display->pending.empty()) behind.push_back(std::string(what) + ": " + display->pending);
    };
    clock.onWait = check;
    port.onWait = check;
  }
};

TEST(ConsoleFlush, TheConsoleIsCurrentAtEveryWait) {
  struct Case {
    const char* what;
    std::function<void(World&)> run;
  };
  const std::vector<Case> cases = {
      {"time slice",
       [](World& w) {
         Out(w.ctx, "one ");
         OutLn(w.ctx, "two");
         GiveTimeSlice(w.ctx, 10);
       }},
      {"pause",
       [](World& w) {
         Out(w.ctx, "before the pause");
         Delay(w.ctx, 10);
       }},
      {"clear-to-send wait",
       [](World& w) {
         Out(w.ctx, "sent ");
         w.port.ctsOffUntilMs = w.clock.nowMs + 30;
         Out(w.ctx, "held");
       }},
      {"the probe's timed read",
       [](World& w) {
         Out(w.ctx, "asking");
         ProbeAnsi(w.ctx);
       }},
      {"a full transmit block",
       [](World& w) {
         for (int i = 0; i < 12; ++i) Out(w.ctx, std::string(200, 'x'));
         GiveTimeSlice(w.ctx, 10);
       }},
      {"the end of the visit",
       [](World& w) {
         Out(w.ctx, "bye");
         EndSession(w.ctx);
       }},
      {"a send the caller's line holds up",
       [](World& w) {
         w.ctx.line.PortSpeed = 38400;
         OpenPort(w.ctx);
         w.port.sendsWait = true;
         for (int i = 0; i < 12; ++i) Out(w.ctx, std::string(200, 'x'));
         GiveTimeSlice(w.ctx, 10);
       }},
      {"a lost carrier",
       [](World& w) {
         Out(w.ctx, "gone");
         w.port.carrierDropAtMs = w.clock.nowMs + 5;
         GiveTimeSlice(w.ctx, 10);
         Out(w.ctx, "never");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ExitCodeOf([&] { c.run(w); });
    EXPECT_TRUE(w.behind.empty()) << w.behind.front();
    EXPECT_EQ(w.display->pending, "") << "the program ended with text not shown";
  }
}

// Every text of a screen lands in the console first; one write shows them all.
TEST(ConsoleFlush, AScreenOfTextsIsOneConsoleWrite) {
  World w;
  for (int row = 0; row < 20; ++row) {
    MoveTo(w.ctx, 1, row + 1);
    SetColour(w.ctx, 14);
    OutLn(w.ctx, "row " + std::to_string(row));
  }
  EXPECT_EQ(w.display->writes, 0);
  GiveTimeSlice(w.ctx, 10);
  EXPECT_EQ(w.display->writes, 1);
  EXPECT_EQ(w.display->shown.find("row 0\r\n"), 0u);
  EXPECT_NE(w.display->shown.find("row 19\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tovrix
