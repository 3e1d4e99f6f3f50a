/*
 * Checks what the help screen looks like, how its Enter prompt moves and what ends the wait.
 * HelpRun sets up a local or remote visit, plans the Enter so that a chosen number of frames is
 * drawn, and runs ShowHelp on a fake clock whose recorded pauses count the frames. Layout is then
 * read from the screen model, while what the caller gets is read from the port, cut into frames by
 * Frames() where needed. The last two tests build their worlds directly, since they need other
 * keys or a lost carrier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Screen.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

std::string Sc(uint8_t colour) { return std::string("\x1b[0m") + ForegroundSequence(colour); }

int Fg(const ScreenModel& s, int col, int row) { return s.At(col, row).attr & 0x0F; }

// A visit whose help screen ends after `frames` frames of the prompt, by the
// caller's Enter arriving during the frame before.
struct HelpRun {
  FakeWorld w;
  explicit HelpRun(bool remote = true, uint8_t flash = 1) {
    if (remote) {
      w.GoRemote();
    } else {
      w.ctx.line.LocalMode = true;
    }
    w.ctx.display.AnsiOn = true;
    w.ctx.colours.EnterFlash = flash;
  }
  void Run(int frames) {
    // A frame lasts 50 ms, and the 25 puts the Enter in the middle of a pause, clear of the frame
    // edges. For 3 frames it comes at 75, during the second pause, and the third frame picks it
    // up; for 1 it is waiting from the start.
    const uint64_t enterAt = frames <= 1 ? 0 : static_cast<uint64_t>(frames - 1) * 50 - 25;
    if (w.ctx.line.LocalMode) {
      w.keyboard.Type("\r", enterAt);
    } else {
      w.port.Receive("\r", enterAt);
    }
    ShowHelp(w.ctx);
    // One pause is recorded per frame. The list is not emptied here, so a HelpRun serves for one
    // Run.
    EXPECT_EQ(static_cast<int>(w.clock.pauses.size()), frames);
  }
  // What the caller received from the first prompt frame on.
  std::vector<std::string> Frames() const {
    // Each frame starts by moving to column 34 of row 24; bytes before the first such move are
    // left out, and the last frame runs to the end.
    const std::string marker = "\x1b[24;34H";
    const std::string sent = w.port.Sent();
    std::vector<std::string> out;
    size_t at = sent.find(marker);
    while (at != std::string::npos) {
      size_t next = sent.find(marker, at + 1);
      out.push_back(sent.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return out;
  }
};

// One key line of the help. The dots fill the bracketed label up to column 21: Space takes 7
// columns and 14 dots.
struct KeyRow {
  std::string label;
  int dots;
  std::string description;
};

// In screen order: the first entry is row 3 and the 13th is row 15.
const KeyRow kRows[] = {
    {"Up/Down/Home/End", 3, "move around."},
    {"Space", 14, "join/resign from a conference."},
    {"Enter", 14, "enter your last read message status."},
    {"G", 18, "goto conference number."},
    {"U", 18, "toggle display of conference number."},
    {"I", 18, "display information about the conference (if available)."},
    {"K", 18, "keyword search."},
    {"N", 18, "search again for keyword (next)."},
    {"L", 18, "toggle display of last message in conference."},
    {"O", 18, "scroll lock; for non-standard terminals."},
    {"Q", 18, "quit; done browsing."},
    {"R", 18, "redraw screen."},
    {"1/2/3", 14, "low/medium/high detail level."},
};

TEST(HelpScreen, RowsAndColours) {
  HelpRun r(/*remote=*/false);
  r.Run(1);
  const ScreenModel& s = r.w.screen();

  EXPECT_EQ(s.RowTrimmed(1), "Tovrix v1.6  \xF0  Help/Information        (c) Tovrix developers.");
  struct Spot {
    int col, fg;
  };
  for (const Spot& p : {Spot{1, 14}, Spot{13, 14}, Spot{14, 5}, Spot{15, 15}, Spot{40, 15},
                        Spot{41, 11}, Spot{45, 12}, Spot{51, 11}, Spot{62, 10}}) {
    SCOPED_TRACE(p.col);
    EXPECT_EQ(Fg(s, p.col, 1), p.fg);
  }

  EXPECT_EQ(s.RowText(2), std::string(79, '\xC4') + " ");
  EXPECT_EQ(Fg(s, 1, 2), 7);

  int row = 3;
  for (const KeyRow& k : kRows) {
    SCOPED_TRACE(k.label);
    const std::string head = "[" + k.label + "]" + std::string(static_cast<size_t>(k.dots), '.');
    ASSERT_EQ(head.size(), 21u);
    EXPECT_EQ(s.RowTrimmed(row), head + k.description);
    EXPECT_EQ(Fg(s, 1, row), 2);
    EXPECT_EQ(Fg(s, 2, row), 10);
    // The label starts in column 2, so the closing bracket is at size + 2: column 3 for G.
    EXPECT_EQ(Fg(s, static_cast<int>(k.label.size()) + 2, row), 2);
    EXPECT_EQ(Fg(s, 21, row), 8);
    EXPECT_EQ(Fg(s, 22, row), 3);
    ++row;
  }

  EXPECT_EQ(s.RowTrimmed(16), "");
  EXPECT_EQ(s.RowTrimmed(17), "Notes:");
  EXPECT_EQ(Fg(s, 1, 17), 15);
  EXPECT_EQ(s.RowTrimmed(18),
            "\xFE The detail level is set according to your VORN settings. The most common");
  EXPECT_EQ(s.RowTrimmed(19), "  level whatsoever is medium.");
  EXPECT_EQ(s.RowTrimmed(20),
            "\xFE If you think the browser runs slow, try a lower detail level; the speed-");
  EXPECT_EQ(s.RowTrimmed(21), "  difference between high and medium detail levels are dramatic.");
  EXPECT_EQ(s.RowTrimmed(22), "\xFE Ideas for improvement, comments, etc, are gladly accepted.");
  EXPECT_EQ(Fg(s, 1, 18), 8);
  EXPECT_EQ(Fg(s, 1, 20), 7);
  EXPECT_EQ(Fg(s, 1, 22), 15);
  // Column 3 is the first character of the text on these rows, and rows 19 and 21 carry on in the
  // colour of the row above.
  for (int r2 : {18, 19, 20, 21, 22}) EXPECT_EQ(Fg(s, 3, r2), 12) << r2;
  EXPECT_EQ(s.RowTrimmed(23), "");
}

TEST(HelpScreen, TheCallerGetsTheWholeScreenWithItsColours) {
  HelpRun r;
  r.Run(1);
  const std::string sent = r.w.port.Sent();
  EXPECT_EQ(sent.rfind("\x1b[2J\x1b[1;1H", 0), 0u);
  EXPECT_NE(sent.find(Sc(14) + "Tovrix v1.6  " + Sc(5) + "\xF0" + Sc(15)), std::string::npos);
  EXPECT_NE(sent.find(Sc(2) + "[" + Sc(10) + "G" + Sc(2) + "]" + Sc(8) + std::string(18, '.') +
                      Sc(3) + "goto conference number.\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("\r\n\r\n" + Sc(15) + "Notes:\r\n"), std::string::npos);
}

TEST(HelpScreen, FlashingPromptFadesAndSpins) {
  // Frame by frame: the colour of " (Enter) " and the two spinners.
  const int colours[] = {0, 0, 0, 1, 9, 3, 11, 15, 11, 3, 9, 1, 0, 0, 0, 1, 9, 3, 11, 15, 11, 3};
  // A shape stays for five frames and the two sides turn opposite ways. The spinners repeat after
  // 20 frames and the fade after 12, so 22 frames see both start again.
  const std::string left = "|||||/////-----\\\\\\\\\\||";
  const std::string right = "|||||\\\\\\\\\\\xC4\xC4\xC4\xC4\xC4/////||";
  HelpRun r;
  r.Run(22);
  const std::vector<std::string> frames = r.Frames();
  ASSERT_EQ(frames.size(), 22u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(frames[i], "\x1b[24;34H" + Sc(15) + left[i] + Sc(static_cast<uint8_t>(colours[i])) +
                             " (Enter) " + Sc(15) + right[i]);
  }
  EXPECT_EQ(r.w.screen().RowText(24).substr(33, 11), "| (Enter) |");
}

TEST(HelpScreen, StillAndSpinnerOnlyPrompts) {
  struct Case {
    uint8_t flash;
    std::string before;  // sent between the help text and the first frame
    std::string frame;
    std::string row24;  // columns 34-44 of the local screen
  };
  // With flash 0 the caller gets the move and the three colours of the label but not its letters,
  // which show on the local screen; 2 and 5 leave the label's place blank. The frames redraw just
  // the spinners.
  const Case cases[] = {
      {0, "\x1b[24;36H" + Sc(3) + Sc(2) + Sc(3), "\x1b[24;34H" + Sc(15) + "|" + "\x1b[24;44H" + "|",
       "| (Enter) |"},
      {2, "", "\x1b[24;34H" + Sc(15) + "|" + "\x1b[24;44H" + "|", "|         |"},
      {5, "", "\x1b[24;34H" + Sc(15) + "|" + "\x1b[24;44H" + "|", "|         |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flash));
    HelpRun r(/*remote=*/true, c.flash);
    r.Run(2);
    const std::string sent = r.w.port.Sent();
    const std::string tail = c.before + c.frame + c.frame;
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
    EXPECT_EQ(sent.find("(Enter)"), std::string::npos);
    EXPECT_EQ(r.w.screen().RowText(24).substr(33, 11), c.row24);
  }
  // The still prompt's colours on the local screen.
  HelpRun still(/*remote=*/false, 0);
  still.Run(1);
  EXPECT_EQ(Fg(still.w.screen(), 36, 24), 3);
  EXPECT_EQ(Fg(still.w.screen(), 37, 24), 2);
  EXPECT_EQ(Fg(still.w.screen(), 42, 24), 3);
}

TEST(HelpScreen, EnterFromEitherSideEndsTheWait) {
  struct Case {
    const char* name;
    std::string callerKeys;
    std::string localKeys;
    int frames;
  };
  const Case cases[] = {
      {"caller's Enter already waiting", "\r", "", 1},
      {"local Enter already waiting", "", "\r", 1},
      {"other keys are read and dropped", "ab\r", "", 3},
      {"local keys too", "", "xy\r", 3},
      {"a local Enter ends a pass that also brought a caller's key", "a", "\r", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    w.GoRemote();
    w.port.Receive(c.callerKeys);
    w.keyboard.Type(c.localKeys);
    const uint64_t start = w.clock.nowMs;
    ShowHelp(w.ctx);
    // One key per side is read in each pass, so a, b and Enter take three frames, while a key from
    // the caller and a local Enter are both dealt with in one.
    EXPECT_EQ(static_cast<int>(w.clock.pauses.size()), c.frames);
    for (unsigned p : w.clock.pauses) EXPECT_EQ(p, 50u);
    // The pause is the frame's whole wait.
    EXPECT_EQ(w.clock.nowMs - start, static_cast<uint64_t>(c.frames) * 50);
  }
}

TEST(HelpScreen, CarrierLossWhileWaitingEndsTheProgram) {
  FakeWorld w;
  w.GoRemote();
  // No Enter is queued, so the lost carrier is what ends the wait, after about 1000 / 50 = 20
  // frames.
  w.port.carrierDropAtMs = w.clock.nowMs + 1000;
  EXPECT_EQ(ExitCodeOf([&] { ShowHelp(w.ctx); }), 0);
  // The message's own line break scrolls the screen at the bottom.
  EXPECT_EQ(w.screen().RowTrimmed(24), "CARRIER LOST!");
}

}  // namespace
}  // namespace tovrix
