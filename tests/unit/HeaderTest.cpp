/*
 * Draws the browser's three header rows and its status messages into a fake world and checks them
 * two ways: as cells of the modelled screen and as bytes sent to the caller. Each test builds its
 * own world with Make, changes settings in ctx before DrawHeader where it needs to, and then reads
 * the result. TakeSent hands over the bytes gathered so far, so a test that compares bytes empties
 * it just before the call it studies. The rule, the indicators and the status share row 3, which
 * is why that row is compared before and after a status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "browser/Header.h"
#include "browser/Rows.h"
#include "terminal/Screen.h"
#include "tests/support/BrowserFixture.h"

namespace tovrix {
namespace {

const std::string kR(1, static_cast<char>(0xC4));
std::string Rule(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kR;
  return s;
}
std::string Colour(uint8_t c) { return std::string("\x1b[0m") + ForegroundSequence(c); }

// The colours selected in a stretch of bytes, in order.
std::vector<int> ColoursIn(const std::string& bytes) {
  std::vector<int> out;
  // A change is a four-byte reset with a foreground sequence right behind it, hence at + 4. A
  // reset followed by anything else adds nothing, and the same colour twice in a row is listed
  // twice.
  for (size_t at = bytes.find("\x1b[0m"); at != std::string::npos;
       at = bytes.find("\x1b[0m", at + 1)) {
    for (int c = 0; c < 16; ++c) {
      const std::string seq = ForegroundSequence(static_cast<uint8_t>(c));
      if (bytes.compare(at + 4, seq.size(), seq) == 0) out.push_back(c);
    }
  }
  return out;
}

class HeaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<BrowserWorld> Make(BrowserOptions o = {}) {
    auto b = MakeBrowserWorld(SampleConferences(8), o);
    return b;
  }
};

TEST_F(HeaderTest, KeyBarAndTitlesWithTheirColours) {
  auto b = Make();
  DrawHeader(b->ctx);
  const std::string bar =
      " [Up/Dn]=Move, [Space]=Join/Res, [Enter]=Edit, [I]=Info, [H]=Help, [Q]=Quit";
  ASSERT_EQ(bar.size(), 75u);
  EXPECT_EQ(b->screen().RowTrimmed(1), bar);
  struct Cell {
    int col;
    uint8_t colour;
  };
  for (Cell c : {Cell{2, 2}, Cell{3, 10}, Cell{8, 2}, Cell{9, 3}, Cell{10, 11}, Cell{75, 11}}) {
    EXPECT_EQ(b->screen().At(c.col, 1).attr & 0x0F, c.colour) << "column " << c.col;
  }
  const std::string titles = b->screen().RowTrimmed(2);
  // find counts from 0 and columns from 1, so 32 means column 33. The last title starts at 67 and
  // its 11 characters end the row at 78.
  EXPECT_EQ(titles.find("Conference name"), 1u);
  EXPECT_EQ(titles.find("Conference flags"), 32u);
  EXPECT_EQ(titles.find("Last rd/msg"), 67u);
  EXPECT_EQ(titles.size(), 78u);
  EXPECT_EQ(b->screen().At(2, 2).attr & 0x0F, 12);
  EXPECT_EQ(b->screen().CursorX(), 79);
  EXPECT_EQ(b->screen().CursorY(), 3);
}

TEST_F(HeaderTest, ClearsTheScreenFirstAndEndsWithoutALineEnd) {
  auto b = Make();
  b->TakeSent();
  DrawHeader(b->ctx);
  const std::string sent = b->TakeSent();
  EXPECT_EQ(sent.rfind("\x1b[2J\x1b[1;1H", 0), 0u);
  EXPECT_EQ(sent.substr(sent.size() - 1), "]");  // the counter box closes row 3
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 2);
}

TEST_F(HeaderTest, RuleRowWithItsIndicators) {
  struct Case {
    bool scroll;
    bool numbers;
    std::string want;  // columns 1-78
  };
  // Each row adds up to 78 columns: 56 + 13 + 9 with both indicators, and rule characters fill the
  // place of one that is off.
  const std::vector<Case> cases = {
      {true, false, Rule(78)},
      {true, true, Rule(69) + "[   /007]"},
      {false, false, Rule(56) + "[Scroll Lock]" + Rule(9)},
      {false, true, Rule(56) + "[Scroll Lock][   /007]"},
  };
  for (const Case& c : cases) {
    auto b = Make(BrowserOptions{.showConfNumbers = c.numbers});
    b->ctx.display.ScrollAllowed = c.scroll;
    DrawHeader(b->ctx);
    EXPECT_EQ(b->Cols(3, 1, 78), c.want) << "scroll " << c.scroll << " numbers " << c.numbers;
    EXPECT_EQ(b->Cols(3, 79, 80), "  ");
  }
}

TEST_F(HeaderTest, IndicatorColoursAndCounterDigits) {
  auto b = Make();
  b->ctx.display.ScrollAllowed = false;
  DrawHeader(b->ctx);
  struct Cell {
    int col;
    uint8_t colour;
  };
  for (Cell c : {Cell{1, 15}, Cell{57, 8}, Cell{58, 3}, Cell{69, 8}, Cell{70, 8}, Cell{74, 3},
                 Cell{75, 2}, Cell{77, 2}, Cell{78, 8}}) {
    EXPECT_EQ(b->screen().At(c.col, 3).attr & 0x0F, c.colour) << "column " << c.col;
  }
  ShowPosition(b->ctx, 3, Show::IfOn, 3);
  EXPECT_EQ(b->Cols(3, 70, 78), "[003/007]");
  // Redrawn alone, the box comes back over whatever row 3 held there.
  MoveTo(b->ctx, 70, 3);
  b->ctx.display.ShowConfNumbers = false;
  DrawCounterBox(b->ctx, Show::IfOn);
  EXPECT_EQ(b->Cols(3, 70, 78), Rule(9));
  // DrawCounterBox takes no position, so the cursor goes back to column 70 first. Show::Always
  // draws the box although the setting is still off.
  MoveTo(b->ctx, 70, 3);
  DrawCounterBox(b->ctx, Show::Always);
  EXPECT_EQ(b->Cols(3, 70, 78), "[   /007]");
}

TEST_F(HeaderTest, StatusWithoutColourWaitsASecondOnTheListRow) {
  auto b = Make(BrowserOptions{.ansi = false});
  DrawHeader(b->ctx);
  const std::string row3 = b->Row(3);
  b->cur.CursorRow = 7;
  b->TakeSent();
  b->w.clock.pauses.clear();
  ShowStatus(b->browser, "Not found");
  // Nine characters and two brackets take 11 columns, which the same number of rule characters
  // then covers. The cursor returns to list row 7 after the message and again after the rule.
  EXPECT_EQ(b->TakeSent(), "\x1b[3;1H[Not found]\x1b[7;1H\x1b[3;1H" + Rule(11) + "\x1b[7;1H");
  EXPECT_EQ(b->w.clock.pauses, std::vector<unsigned>{1000});
  EXPECT_EQ(b->Row(3), row3);
  EXPECT_EQ(b->screen().CursorX(), 1);
  EXPECT_EQ(b->screen().CursorY(), 7);
}

TEST_F(HeaderTest, StatusFadesInAndOutInAbout880Ms) {
  auto b = Make();
  DrawHeader(b->ctx);
  b->cur.CursorRow = 12;
  b->TakeSent();
  b->w.clock.pauses.clear();
  ShowStatus(b->browser, "Too high");
  // Sixteen steps of 30 ms, one of 100 and one of 300 make 480 + 400 = 880.
  const std::vector<unsigned> want = {30, 30, 30, 100, 30, 30, 30, 30, 300,
                                      30, 30, 30, 30,  30, 30, 30, 30, 30};
  EXPECT_EQ(b->w.clock.pauses, want);
  EXPECT_EQ(std::accumulate(want.begin(), want.end(), 0u), 880u);
  const std::string sent = b->TakeSent();
  // The middle part climbs from 0 over 1, 9, 3 and 11 to 15 and goes back through the same
  // colours.
  EXPECT_EQ(ColoursIn(sent),
            (std::vector<int>{8, 7, 8, 0, 1, 9, 3, 11, 15, 11, 3, 9, 1, 0, 8, 7, 15}));
  size_t shown = 0;
  for (size_t at = sent.find("Too high"); at != std::string::npos;
       at = sent.find("Too high", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 10u);
  EXPECT_EQ(sent.rfind("\x1b[3;1H" + Colour(8) + "[", 0), 0u);
  EXPECT_NE(sent.find("\x1b[3;10H]"), std::string::npos);  // closing bracket at L + 2
  EXPECT_EQ(b->Cols(3, 1, 10), Rule(10));
  // 15 is the rule's own colour, so column 1 looks as DrawHeader left it.
  EXPECT_EQ(b->screen().At(1, 3).attr & 0x0F, 15);
  EXPECT_EQ(b->screen().CursorY(), 12);
}

TEST_F(HeaderTest, StatusStillInErrorColourForOtherFadingValues) {
  for (uint8_t fading : {0, 7}) {
    auto b = Make();
    b->ctx.colours.ErrorFading = fading;
    b->ctx.colours.ErrorColor = 4;
    DrawHeader(b->ctx);
    b->cur.CursorRow = 5;
    b->TakeSent();
    b->w.clock.pauses.clear();
    ShowStatus(b->browser, "Error");
    // The text takes ErrorColor while the brackets stay 8. Unlike the run without colour, the
    // cursor does not visit the list row until the rule is back, here 5 + 2 columns of it.
    EXPECT_EQ(b->TakeSent(), "\x1b[3;1H" + Colour(8) + "[" + Colour(4) + "Error" + Colour(8) + "]" +
                                 "\x1b[3;1H" + Colour(15) + Rule(7) + "\x1b[5;1H")
        << "ERROR_FADING " << int(fading);
    EXPECT_EQ(b->w.clock.pauses, std::vector<unsigned>{1000});
  }
}

TEST_F(HeaderTest, LongestStatusLeavesTheIndicatorsAlone) {
  for (uint8_t fading : {0, 1}) {
    auto b = Make();
    b->ctx.colours.ErrorFading = fading;
    b->ctx.display.ScrollAllowed = false;
    DrawHeader(b->ctx);
    const std::string before = b->Row(3);
    b->cur.CursorRow = 4;
    // Eleven characters and two brackets fill columns 1-13, well short of the scroll indicator at
    // 57.
    ShowStatus(b->browser, "Scroll Lock");
    EXPECT_EQ(b->Row(3), before);
    EXPECT_EQ(b->Cols(3, 57, 69), "[Scroll Lock]");
    // A text longer than the field is cut to its 11 characters.
    ShowStatus(b->browser, "A much longer message than fits");
    EXPECT_EQ(b->Row(3), before);
  }
}

}  // namespace
}  // namespace tovrix
