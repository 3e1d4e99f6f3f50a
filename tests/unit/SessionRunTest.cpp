#include "session/SessionRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ProgramEnd.h"
#include "tests/support/RecordingWorld.h"
#include "tests/support/Count.h"

namespace tovrix {
namespace {

using testing::Count;

using testing::ExitCodeOf;

const std::string kWarning =
    "\r\n\r\n\r\nWarning - The system did not detect an ANSI terminal!\r\n"
    "Proceed anyway (Enter=Y)? ";

// A host of one conference that the caller belongs to; nothing to save on leaving.
struct SessionWorld : testing::RecordingWorld {
  explicit SessionWorld(bool remote) {
    ctx.host.SetHostDir("C:\\BBS");
    ctx.host.SetLastConference(0);
    ctx.host.SetConfName(0, "Hovedkonferansen");
    ctx.host.SetConfOrder(0, 0);
    files.Put("C:\\BBS\\MINDEX.00", std::string("\x01\x00\x05\x00", 4));
    ctx.user.SetUserName("Kari");
    ctx.user.SetScreenLength(24);
    ctx.user.SetAnsiColour(1);
    ctx.user.SetAccess(0, AccessOpen | AccessWrite);
    ctx.user.SetLastReadMsg(0, 3);
    ctx.programPath = "/door/tovrix";
    if (remote) {
      ctx.line.LocalMode = false;
      port.isOpen = true;
    } else {
      ctx.line.LocalMode = true;
    }
  }
  // An empty result would mean that RunSession returned without ending the program, so a check
  // against 0 also proves that the program ended.
  std::optional<int> Run() {
    return ExitCodeOf([&] { RunSession(ctx); });
  }
  // Takes a FlushReceive call on the port as the mark of the loop. That holds as long as nothing
  // earlier in the session flushes input.
  bool EnteredCommandLoop() const {
    return std::count(port.calls.begin(), port.calls.end(), "FlushReceive") > 0;
  }
};

TEST(SessionRunValues, FromTheUserRecord) {
  struct Case {
    uint8_t screenLength, ansi, hide;
    uint8_t pageLength, detail;
    bool showNumbers;
  };
  const std::vector<Case> cases = {
      {43, 1, 0, 24, 2, true},  {24, 1, 0, 24, 2, true}, {25, 0, 1, 24, 1, false},
      {20, 7, 2, 20, 2, false}, {0, 0, 0, 0, 1, true},   {255, 1, 0, 24, 2, true},
  };
  for (const Case& c : cases) {
    // The carrier drops once the probe (unanswered) and the plain-colour reset are
    // out: the run stops at the warning, after every value was set.
    SessionWorld w(true);
    w.port.carrierDropAfterBytes = 8 + 7 + 1;
    w.ctx.user.SetScreenLength(c.screenLength);
    w.ctx.user.SetAnsiColour(c.ansi);
    w.ctx.user.SetHideConfNumbers(c.hide);
    w.ctx.display.ShowLastMsg = true;
    w.ctx.display.ScrollAllowed = false;
    w.console.SetForeground(12);
    EXPECT_EQ(w.Run(), 0);
    const CallerDisplay& s = w.ctx.display;
    EXPECT_EQ(s.PageLength, c.pageLength) << int(c.screenLength);
    EXPECT_EQ(s.AnsiOn, c.ansi != 0);
    EXPECT_EQ(s.DetailLevel, c.detail);
    EXPECT_EQ(s.ShowConfNumbers, c.showNumbers);
    EXPECT_TRUE(s.ScrollAllowed);
    EXPECT_FALSE(s.ShowLastMsg);
    EXPECT_FALSE(s.AnsiConfirmed);
    EXPECT_FALSE(w.keyboard.breakEnabled);
    EXPECT_EQ(w.ctx.conferences.Last, 0);  // the list was built
    const std::string sent = w.port.Sent();
    EXPECT_EQ(sent.rfind("\x1b[6n", 0), 0u);
    EXPECT_EQ(Count(sent, "\x1b[0;37m"), c.ansi ? 0u : 1u);
    EXPECT_EQ(w.console.Attr() & 0x0F, c.ansi ? 12 : 7);
    EXPECT_TRUE(w.Said("CARRIER LOST!"));
  }
}

TEST(SessionRunLocal, NeverProbedNorWarned) {
  SessionWorld w(false);
  w.ctx.user.SetAnsiColour(0);  // not even the plain-colour reset goes out
  w.keyboard.Type("Q");
  EXPECT_EQ(w.Run(), 0);
  // A local console counts as confirmed with no probe, even with colour off in the user record.
  EXPECT_TRUE(w.ctx.display.AnsiConfirmed);
  EXPECT_EQ(w.ctx.display.DetailLevel, 1);
  EXPECT_TRUE(w.port.Sent().empty());
  EXPECT_FALSE(w.Said("Warning - The system did not detect"));
  EXPECT_FALSE(w.keyboard.breakEnabled);
}

TEST(SessionRunLocal, BreakPressedBeforeItIsSwitchedOffEndsTheRun) {
  // A Ctrl-C that came in while the break key still counted must not lie in wait
  // and end the browser later, at its first pause.
  SessionWorld w(false);
  w.keyboard.PressBreak();
  // Queued so that a session which missed the break would quit normally with 0 instead of 255.
  w.keyboard.Type("Q");
  EXPECT_EQ(w.Run(), 255);
  EXPECT_TRUE(w.Said("^C"));
  EXPECT_FALSE(w.Said("Hovedkonferansen"));  // the browser was never drawn
  EXPECT_FALSE(w.keyboard.breakPending);
}

TEST(SessionRunRemote, AnsweredProbeGoesStraightToTheBrowser) {
  SessionWorld w(true);
  w.port.Receive("\x1b[24;1R");
  w.port.Receive("Q", 3000);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_TRUE(w.ctx.display.AnsiConfirmed);
  EXPECT_TRUE(w.EnteredCommandLoop());
  EXPECT_EQ(w.port.Sent().find("Warning - The system"), std::string::npos);
  EXPECT_FALSE(w.port.isOpen);  // the end closed the port
}

TEST(SessionRunRemote, WarningAnswers) {
  struct Case {
    std::string answer;
    bool proceeds;
  };
  const std::vector<Case> cases = {
      {"\r", true},   {" \r", true},  {"y\r", true},  {"Y\r", true},
      {"n\r", false}, {"N\r", false}, {"x\r", false}, {"1\r", false},
  };
  for (const Case& c : cases) {
    SessionWorld w(true);
    w.port.Receive(c.answer, 3000);  // after the probe has given up
    w.port.Receive("Q", 8000);
    EXPECT_EQ(w.Run(), 0) << c.answer;
    const std::string sent = w.port.Sent();
    EXPECT_NE(sent.find(kWarning), std::string::npos) << c.answer;
    EXPECT_TRUE(w.Said(kWarning));
    EXPECT_EQ(w.EnteredCommandLoop(), c.proceeds) << c.answer;
    EXPECT_EQ(w.ctx.display.AnsiConfirmed, c.proceeds) << c.answer;
    EXPECT_TRUE(w.ctx.display.AnsiOn) << c.answer;  // colour still follows the user record
    EXPECT_FALSE(w.port.isOpen) << c.answer;
  }
}

TEST(SessionRunRemote, UnansweredWarningLogsTheCallerOut) {
  SessionWorld w(true);
  w.ctx.host.SetInactivityTimeout(30);
  const uint64_t start = w.clock.nowMs;
  EXPECT_EQ(w.Run(), 0);
  EXPECT_FALSE(w.EnteredCommandLoop());
  // The start was taken before the probe, so its wait comes on top of the 30 second timeout; the
  // upper bound leaves room for it.
  EXPECT_GE(w.clock.nowMs - start, 30000u);
  EXPECT_LT(w.clock.nowMs - start, 40000u);
}

}  // namespace
}  // namespace tovrix
