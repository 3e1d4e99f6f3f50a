/*
 * Runs WaitEnterMarquee on fake devices and judges it by the bytes sent to the caller, the local
 * screen and the pauses recorded by the fake clock. The call blocks the test, so what ends it, an
 * Enter or a carrier drop, is queued beforehand with its time. A pass looks for a key and then
 * pauses 50 ms, even when the key was Enter, so the arrival time picks the last pass and with it
 * the last frame sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeWorld.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Screen.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

std::string Sc(uint8_t colour) { return std::string("\x1b[0m") + ForegroundSequence(colour); }
std::string Dots(size_t n) { return std::string(n, '.'); }

// A remote visit with something on row 5 whose marquee ends after `passes` passes,
// by the caller's Enter arriving during the pass before.
struct MarqueeRun {
  FakeWorld w;
  explicit MarqueeRun(bool ansiOn = true, uint8_t scroll = 1) {
    w.GoRemote();
    w.ctx.display.AnsiOn = ansiOn;
    w.ctx.colours.EnterScroll = scroll;
    w.console.GotoXY(1, 5);
    w.console.Write("last line of the page");
    // The tests compare Sent() from its first byte, so output from the set-up must not be in it.
    w.port.ClearSent();
  }
  void Run(int passes) {
    // For 3 passes Enter comes at 2 * 50 - 25 = 75 ms, halfway through the second pause, and the
    // pass starting at 100 ms is the first to see it. For 1 pass the formula would go below zero,
    // hence the 0.
    const uint64_t enterAt = passes <= 1 ? 0 : static_cast<uint64_t>(passes - 1) * 50 - 25;
    w.port.Receive("\r", enterAt);
    WaitEnterMarquee(w.ctx);
    EXPECT_EQ(static_cast<int>(w.clock.pauses.size()), passes);
  }
};

TEST(EnterMarquee, FramesShowTheirWindowAndColourRuns) {
  struct Case {
    int frame;
    std::string window;
    std::string runs;  // the window as the caller receives it with colours on
  };
  // The 13 characters of "Press (Enter)" move left one cell a frame through a window of 21. A
  // space that opens the window, as in frame 18, gets no colour change of its own.
  const Case cases[] = {
      {43, Dots(20) + "P", Sc(7) + Dots(20) + Sc(10) + "P"},
      {23, "Press (Enter)" + Dots(8),
       Sc(10) + "Press " + Sc(3) + "(" + Sc(11) + "Enter" + Sc(3) + ")" + Sc(7) + Dots(8)},
      {20, "ss (Enter)" + Dots(11),
       Sc(10) + "ss " + Sc(3) + "(" + Sc(11) + "Enter" + Sc(3) + ")" + Sc(7) + Dots(11)},
      {18, " (Enter)" + Dots(13),
       " " + Sc(3) + "(" + Sc(11) + "Enter" + Sc(3) + ")" + Sc(7) + Dots(13)},
      {15, "nter)" + Dots(16), Sc(11) + "nter" + Sc(3) + ")" + Sc(7) + Dots(16)},
      {11, ")" + Dots(20), Sc(3) + ")" + Sc(7) + Dots(20)},
      {1, Dots(21), Sc(7) + Dots(21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    MarqueeRun r;
    // Frame 43 belongs to pass 1, so frame 23 is the last one sent after 44 - 23 = 21 passes.
    r.Run(44 - c.frame);
    const std::string frame = Sc(15) + "[" + c.runs + Sc(15) + "]\r";
    const std::string sent = r.w.port.Sent();
    // Stops here on short output, where the unsigned subtraction below would wrap and substr would
    // throw.
    ASSERT_GE(sent.size(), frame.size());
    EXPECT_EQ(sent.substr(sent.size() - frame.size()), frame);
    EXPECT_EQ(r.w.screen().RowText(5).substr(0, 23), "[" + c.window + "]");
    EXPECT_EQ(r.w.screen().CursorX(), 1);
    EXPECT_EQ(r.w.screen().CursorY(), 5);

    // Without colours the same window goes out as one plain text.
    MarqueeRun plain(/*ansiOn=*/false);
    plain.Run(44 - c.frame);
    const std::string plainFrame = "[" + c.window + "]\r";
    const std::string plainSent = plain.w.port.Sent();
    // A single "\r" opens the wait; each pass then adds 24 bytes: two brackets, 21 cells and a
    // "\r".
    EXPECT_EQ(plainSent.size(), 1 + static_cast<size_t>(44 - c.frame) * plainFrame.size());
    EXPECT_EQ(plainSent.substr(plainSent.size() - plainFrame.size()), plainFrame);
  }
}

TEST(EnterMarquee, FramesRunDownAndStartOver) {
  MarqueeRun r(/*ansiOn=*/false);
  // Passes 1 to 43 count down from frame 43 to 1, so passes 44 and 45 show 43 and 42 again.
  r.Run(45);
  const std::string sent = r.w.port.Sent();
  EXPECT_EQ(sent.substr(0, 1 + 24), "\r[" + Dots(20) + "P]\r");
  const std::string last2 =
      "[" + Dots(21) + "]\r" + "[" + Dots(20) + "P]\r" + "[" + Dots(19) + "Pr]\r";
  EXPECT_EQ(sent.substr(sent.size() - last2.size()), last2);
}

TEST(EnterMarquee, StillAndSilentForms) {
  struct Case {
    uint8_t scroll;
    std::string sent;
    std::string row;  // row 5 afterwards
  };
  const Case cases[] = {
      {0, Sc(15) + "\r" + Sc(3) + Sc(10) + Sc(3), "(Enter)ne of the page"},
      {2, Sc(15) + "\r", "last line of the page"},
      {7, Sc(15) + "\r", "last line of the page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scroll));
    MarqueeRun r(/*ansiOn=*/true, c.scroll);
    // Three passes, yet the expected bytes appear once: these forms write nothing per pass.
    r.Run(3);
    EXPECT_EQ(r.w.port.Sent(), c.sent);
    EXPECT_EQ(r.w.screen().RowTrimmed(5), c.row);
  }
  MarqueeRun still(/*ansiOn=*/true, 0);
  still.Run(1);
  EXPECT_EQ(still.w.screen().At(1, 5).attr & 0x0F, 3);
  EXPECT_EQ(still.w.screen().At(2, 5).attr & 0x0F, 10);
  EXPECT_EQ(still.w.screen().At(7, 5).attr & 0x0F, 3);
}

TEST(EnterMarquee, EnterFromEitherSideEndsTheWait) {
  struct Case {
    const char* name;
    std::string callerKeys;
    std::string localKeys;
    int passes;
  };
  // Each pass takes one key, so three dropped keys put the caller's Enter in pass 4.
  const Case cases[] = {
      {"caller's Enter already waiting", "\r", "", 1},
      {"local Enter already waiting", "", "\r", 1},
      {"other caller keys are dropped", "q \x1b\r", "", 4},
      {"other local keys are dropped", "", "ab\r", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    w.GoRemote();
    w.ctx.display.AnsiOn = true;
    w.port.Receive(c.callerKeys);
    w.keyboard.Type(c.localKeys);
    WaitEnterMarquee(w.ctx);
    EXPECT_EQ(static_cast<int>(w.clock.pauses.size()), c.passes);
    EXPECT_EQ(w.port.ReceivePending(), 0u);
  }
}

TEST(EnterMarquee, LocalVisitWaitsForTheKeyboard) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  const uint64_t start = w.clock.nowMs;
  w.keyboard.Type("\r", 1000);
  WaitEnterMarquee(w.ctx);
  // 50 ms a pass, and nothing more: the pause is the wait.
  EXPECT_EQ(w.clock.pauses.size(), 21u);
  EXPECT_EQ(w.clock.nowMs - start, 21u * 50);
  EXPECT_EQ(w.port.Sent(), "");
}

TEST(EnterMarquee, CarrierLossWhileWaitingEndsTheProgram) {
  MarqueeRun r(/*ansiOn=*/true, 2);
  // With no Enter queued, only the lost carrier can end this wait.
  r.w.port.carrierDropAtMs = r.w.clock.nowMs + 500;
  EXPECT_EQ(ExitCodeOf([&] { WaitEnterMarquee(r.w.ctx); }), 0);
  EXPECT_EQ(r.w.screen().RowTrimmed(6), "CARRIER LOST!");
}

}  // namespace
}  // namespace tovrix
