/*
 * Calls the browser's commands one at a time, without the key loop, and checks the last-read edit,
 * the keyword search and the jump to a position. A test builds a world, draws the list with the
 * cursor in place, and then calls the command. Where a command prompts, the typed answer is queued
 * on the local keyboard before the call, because the command reads it before it returns. Results
 * are read from the cursor state, the emulated screen and the bytes sent, since position, row and
 * picture have to change together.
 */
#include "browser/Commands.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "browser/ListWindow.h"
#include "tests/support/BrowserFixture.h"

namespace tovrix {
namespace {

const std::string kRuleChar(1, static_cast<char>(196));

// The expected look of row 3 once a prompt or a box has been taken off it.
std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kRuleChar;
  return s;
}

bool SawStatus(const BrowserWorld& b, const std::string& message) {
  return b.w.port.Sent().find("[" + message + "]") != std::string::npos;
}

BrowserOptions WithAnsi(bool ansi) {
  BrowserOptions o;
  o.ansi = ansi;
  return o;
}

// The window with `top` on row 4 and the cursor on `current`, as a caller gets it.
void Place(BrowserWorld& b, uint8_t top, uint8_t current) {
  DrawFirstScreen(b.browser);
  // The first screen already has position 0 on row 4 with the cursor on it, so a second drawing is
  // needed just for other places. current must lie between top and top + 20.
  if (top != 0 || current != 0) DrawWindow(b.browser, top, current, Direction::Downward);
  ASSERT_EQ(b.cur.Current, current);
}

// ---------------------------------------------------------------------------
// EditLastRead
// ---------------------------------------------------------------------------

// Position 0 and position 3 both hold messages 100 to 500; the caller had read
// 200 and 300 of them at start-up.
std::vector<TestConference> EditBoard() {
  std::vector<TestConference> v(5);
  const char* names[] = {"First", "Second", "Third", "Fourth", "Fifth"};
  for (int i = 0; i < 5; ++i) {
    v[i].name = names[i];
    v[i].messages = {100, 250, 500};
    v[i].lastRead = 10;
  }
  v[0].lastRead = 200;
  v[3].lastRead = 300;
  return v;
}

struct EditCase {
  uint8_t position;
  std::string entry;
  uint16_t expected;
};

TEST(EditLastRead, BoundsAndConversion) {
  // Position 3 has messages from 100 to 500: 50 is lifted to 100, 501 is refused and leaves 300,
  // $FA is hexadecimal for 250, and 0 is taken as it is. At position 0 the upper bound is the 200
  // read at start-up, although the messages go up to 500, so 250 gives 200; there an entry of 0 is
  // lifted to 100.
  const std::vector<EditCase> cases = {
      // Bounded by the highest message.
      {3, "250", 250},
      {3, "50", 100},
      {3, "900", 300},
      {3, "0", 0},
      {3, "", 300},
      {3, "100", 100},
      {3, "500", 500},
      {3, "501", 300},
      {3, "$FA", 250},
      {3, "abc", 300},
      {3, "25x", 300},
      {3, "-1", 300},
      // The first position: bounded by what the caller had read at start-up.
      {0, "250", 200},
      {0, "50", 100},
      {0, "900", 200},
      {0, "0", 100},
      {0, "", 200},
      {0, "150", 150},
      {0, "200", 200},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + " entry '" + c.entry + "'");
    BrowserWorld b(EditBoard());
    Place(b, 0, c.position);
    b.w.keyboard.Type(c.entry + "\r");
    EditLastRead(b.browser);
    EXPECT_EQ(b.ctx.conferences.LastRead[c.position], c.expected);
    const int row = 4 + c.position;
    std::string shown = std::to_string(c.expected);
    // Right-aligned in five columns. A 16-bit value has at most five digits, so the subtraction
    // cannot go below zero.
    shown.insert(0, 5 - shown.size(), ' ');
    EXPECT_EQ(b.Cols(row, 68, 76), shown + "/Off");
    EXPECT_EQ(b.screen().At(1, row).ch, '>');
    EXPECT_EQ(b.cur.Current, c.position);
  }
}

TEST(EditLastRead, NonMemberMarkIsNotAMessageNumber) {
  // Joined during this visit: the stored word still says "not a member", so the
  // bound is 0xFFFF. Typing that value must not turn the edit into a resign.
  std::vector<TestConference> v = EditBoard();
  v[0].member = false;
  for (const char* entry : {"65535", "-1", "$FFFF"}) {
    SCOPED_TRACE(entry);
    BrowserWorld b(v);
    // Set after the world is built, so the start-up record still says non-member while the live
    // value is that of a joined conference. All three entries come down to the same 16 bits,
    // 0xFFFF, which as a last-read value would mean non-member.
    b.ctx.conferences.LastRead[0] = 0;
    Place(b, 0, 0);
    b.w.keyboard.Type(std::string(entry) + "\r");
    EditLastRead(b.browser);
    EXPECT_EQ(b.ctx.conferences.LastRead[0], 0);
  }
}

TEST(EditLastRead, HighestShownWhileTypingWhenTheColumnIsOff) {
  for (bool showLastMsg : {false, true}) {
    SCOPED_TRACE(showLastMsg ? "column on" : "column off");
    BrowserOptions o;
    o.showLastMsg = showLastMsg;
    BrowserWorld b(EditBoard(), o);
    Place(b, 0, 3);
    // Takes the output of the drawing out of the way, so the searches below find only what the
    // edit sends.
    b.TakeSent();
    b.w.keyboard.Type("250\r");
    EditLastRead(b.browser);
    const std::string sent = b.TakeSent();
    const size_t at74 = sent.find("\x1b[7;74H");
    const size_t field = sent.find("\x1b[7;68H");
    ASSERT_NE(field, std::string::npos);
    if (showLastMsg) {
      EXPECT_EQ(at74, std::string::npos);
      EXPECT_EQ(b.Cols(7, 68, 78), "  250/  500");
    } else {
      ASSERT_NE(at74, std::string::npos);
      // Order in the byte stream stands for order in time. If the number is missing, high is npos,
      // the largest size_t, and the comparison below fails too.
      const size_t high = sent.find("  500", at74);
      EXPECT_LT(high, field) << "the highest number comes before the entry field";
      EXPECT_EQ(b.Cols(7, 68, 76), "  250/Off");
    }
  }
}

// ---------------------------------------------------------------------------
// AskKeyword and SearchNext
// ---------------------------------------------------------------------------

// CP865: å 0x86 / Å 0x8F, æ 0x91 / Æ 0x92, ø 0x9B / Ø 0x9D.
std::vector<TestConference> NordicBoard() {
  std::vector<TestConference> v(6);
  v[0].name = "General chat";
  // The literals are split because a hex escape takes in every hex digit that follows: \x9Bd would
  // be one escape and not ø followed by d.
  v[1].name =
      "Sm\x9Brrebr\x9B"
      "d";
  v[2].name =
      "Bl\x86"
      "b\x91rsaft";
  v[3].name = "Music";
  v[4].name = "General news";
  v[5].name =
      "\x8F"
      "se og \x9D"
      "yvind";
  v[5].member = false;
  for (auto& c : v) c.messages = {1, 9};
  return v;
}

struct KeywordCase {
  const char* name;
  std::string typed;
  uint8_t found;
  int column;             // where the highlight starts
  std::string highlight;  // the name's own letters
};

TEST(SearchKeyword, MixedCaseAndNordicLetters) {
  // Names start in column 2, so a match at offset n is marked from column 2 + n: å is the third
  // letter of Blåbærsaft, which gives column 4. The search starts after the cursor, so general
  // typed at position 0 finds General news at 4 and not General chat. An empty entry becomes one
  // blank; the first later name holding a blank is General news, at offset 7 and so in column 9.
  const std::vector<KeywordCase> cases = {
      {"CapitalsFindSmallNordicLetters",
       "\x8F"
       "B\x92R",
       2, 4,
       "\x86"
       "b\x91r"},
      {"MixedCaseFindsSmallOLetters", "\x9Drreb", 1, 4, "\x9Brreb"},
      {"SmallLettersFindCapitals",
       "\x86"
       "se og \x9B",
       5, 2,
       "\x8F"
       "se og \x9D"},
      {"LowerCaseAscii", "music", 3, 2, "Music"},
      {"NeverTheCursorsOwn", "general", 4, 2, "General"},
      {"EmptyEntrySearchesABlank", "", 4, 9, " "},
  };
  for (bool ansi : {true, false}) {
    for (const KeywordCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ansi ? " colour" : " plain"));
      BrowserWorld b(NordicBoard(), WithAnsi(ansi));
      Place(b, 0, 0);
      b.w.keyboard.Type(c.typed + "\r");
      AskKeyword(b.browser);
      EXPECT_EQ(b.cur.Keyword, c.typed.empty() ? " " : c.typed);
      EXPECT_EQ(b.cur.Current, c.found);
      EXPECT_EQ(b.cur.CursorRow, 4 + c.found);
      EXPECT_TRUE(b.cur.SearchHighlight);
      const int row = b.cur.CursorRow;
      EXPECT_EQ(b.screen().At(1, row).ch, '>');
      for (size_t i = 0; i < c.highlight.size(); ++i) {
        const Cell& cell = b.screen().At(c.column + static_cast<int>(i), row);
        EXPECT_EQ(cell.ch, static_cast<uint8_t>(c.highlight[i])) << "column " << c.column + i;
        if (ansi) {
          // Colour output marks a match by its background, the high four bits of the attribute;
          // plain output uses inverse, black on grey, which is 0x70.
          EXPECT_EQ(cell.attr >> 4, b.ctx.colours.Marked);
        } else {
          EXPECT_EQ(cell.attr, 0x70);
        }
      }
      // The character after the match is back to normal.
      const Cell& after = b.screen().At(c.column + static_cast<int>(c.highlight.size()), row);
      EXPECT_EQ(after.attr >> 4, 0);
      EXPECT_EQ(b.Cols(3, 1, 22), Rule(22)) << "the prompt is gone";
      const std::string sent = b.w.port.Sent();
      EXPECT_EQ(sent.find("\x1b[0;47;30m") != std::string::npos, !ansi);
    }
  }
}

TEST(SearchKeyword, OnlyTheCursorsOwnMatchIsNotFound) {
  BrowserWorld b(NordicBoard(), WithAnsi(false));
  Place(b, 0, 0);
  // The word occurs at position 0 alone, where the cursor stands, so the search goes round the
  // list without a match.
  b.w.keyboard.Type("chat\r");
  AskKeyword(b.browser);
  EXPECT_TRUE(SawStatus(b, "Not found"));
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_EQ(b.cur.CursorRow, 4);
  EXPECT_FALSE(b.cur.SearchHighlight);
}

TEST(SearchKeyword, NextMatchRemovesTheOldHighlight) {
  BrowserWorld b(NordicBoard());
  Place(b, 0, 0);
  b.w.keyboard.Type("general\r");
  AskKeyword(b.browser);
  ASSERT_EQ(b.cur.Current, 4);
  // From 4 the search passes position 5, goes round the end and may now accept position 0, since
  // the cursor has left it.
  SearchNext(b.browser);  // wraps to position 0
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_EQ(b.cur.CursorRow, 4);
  EXPECT_EQ(b.screen().At(2, 8).attr >> 4, 0) << "old match on row 8 unmarked";
  EXPECT_EQ(b.screen().At(1, 8).ch, ' ');
  EXPECT_EQ(b.screen().At(2, 4).attr >> 4, b.ctx.colours.Marked);
}

std::vector<TestConference> LongBoard(std::initializer_list<int> needles) {
  std::vector<TestConference> v(40);
  for (int i = 0; i < 40; ++i) {
    v[i].name = (i < 10 ? "Conf 0" : "Conf ") + std::to_string(i);
    v[i].messages = {1, 2};
  }
  for (int n : needles) v[n].name = "Needle " + std::to_string(n);
  return v;
}

struct WindowCase {
  const char* name;
  int needle;
  uint8_t top, current;
  uint8_t found, row;
};

TEST(SearchKeyword, WindowFollowsTheMatch) {
  // Rows 4-24 hold 21 positions.
  const std::vector<WindowCase> cases = {
      {"BelowInsideWindow", 10, 0, 0, 10, 14},        {"ThreeBelowTheBottom", 23, 0, 0, 23, 4},
      {"AfterCursorFurtherDown", 35, 25, 30, 35, 14}, {"WrappedInsideWindow", 27, 25, 30, 27, 6},
      {"WrappedAboveWindow", 5, 25, 30, 5, 4},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserWorld b(LongBoard({c.needle}));
    Place(b, c.top, c.current);
    b.cur.Keyword = "needle";
    SearchNext(b.browser);
    EXPECT_EQ(b.cur.Current, c.found);
    EXPECT_EQ(b.cur.CursorRow, c.row);
    EXPECT_EQ(b.screen().RowTrimmed(c.row).substr(0, 7), ">Needle");
    // The window invariant: row 4 shows position Current - (CursorRow - 4).
    const int top = c.found - (c.row - 4);
    const std::string topName = top == c.needle
                                    ? "Needle " + std::to_string(top)
                                    : (top < 10 ? "Conf 0" : "Conf ") + std::to_string(top);
    EXPECT_EQ(b.Cols(4, 2, 1 + static_cast<int>(topName.size())), topName);
  }
}

TEST(SearchKeyword, SearchEndsScrollLock) {
  BrowserWorld b(LongBoard({12}));
  Place(b, 0, 0);
  // Position 12 is within the first window and needs no scrolling, yet the search must lift the
  // lock all the same.
  ToggleScrollLock(b.browser);
  ASSERT_FALSE(b.ctx.display.ScrollAllowed);
  b.cur.Keyword = "NEEDLE";
  SearchNext(b.browser);
  EXPECT_TRUE(b.ctx.display.ScrollAllowed);
  EXPECT_EQ(b.Cols(3, 57, 69), Rule(13));
  EXPECT_EQ(b.cur.Current, 12);
}

// ---------------------------------------------------------------------------
// GotoPosition
// ---------------------------------------------------------------------------

struct GotoCase {
  const char* name;
  uint8_t top, current;
  std::string entry;
  uint8_t expected, row;
  const char* status;  // "" = none
};

TEST(GotoPosition, Answers) {
  // With top 20, entry 25 is on row 4 + 5 = 9, while from top 0 entry 30 lies beyond position 20
  // and goes to row 4 of a new window. Forty positions are numbered 0 to 39, so 40 is refused. -1
  // is a readable number out of range and gives Too high; ab and an empty entry are no number and
  // give Error.
  const std::vector<GotoCase> cases = {
      {"InsideWindowDown", 0, 0, "5", 5, 9, ""},
      {"BeyondWindow", 0, 0, "30", 30, 4, ""},
      {"LastPosition", 0, 0, "39", 39, 4, ""},
      {"HexNumber", 0, 0, "$A", 10, 14, ""},
      {"ZeroFromFarDown", 20, 35, "0", 0, 4, ""},
      {"InsideWindowUp", 20, 35, "25", 25, 9, ""},
      {"OwnPosition", 20, 35, "35", 35, 19, ""},
      {"Letters", 20, 35, "ab", 35, 19, "Error"},
      {"Empty", 20, 35, "", 35, 19, "Error"},
      {"TooHigh", 20, 35, "999", 35, 19, "Too high"},
      {"JustPastTheEnd", 20, 35, "40", 35, 19, "Too high"},
      {"Negative", 20, 35, "-1", 35, 19, "Too high"},
  };
  for (const GotoCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserWorld b(LongBoard({}), WithAnsi(false));
    Place(b, c.top, c.current);
    std::vector<std::string> before;
    // Kept to show that a refused entry, or a jump to the cursor's own position, leaves every list
    // row as it was.
    for (int r = 4; r <= 24; ++r) before.push_back(b.Row(r));
    b.w.keyboard.Type(c.entry + "\r");
    GotoPosition(b.browser);
    EXPECT_EQ(b.cur.Current, c.expected);
    EXPECT_EQ(b.cur.CursorRow, c.row);
    EXPECT_EQ(b.screen().At(1, c.row).ch, '>');
    EXPECT_EQ(b.Cols(3, 1, 26), Rule(26)) << "the prompt is gone";
    for (const char* status : {"Error", "Too high"})
      EXPECT_EQ(SawStatus(b, status), std::string(c.status) == status) << status;
    if (c.expected == c.current) {
      for (int r = 4; r <= 24; ++r) EXPECT_EQ(b.Row(r), before[r - 4]) << "row " << r;
    }
  }
}

TEST(GotoPosition, CounterBoxShownForThePromptOnly) {
  BrowserOptions o = WithAnsi(false);
  o.showConfNumbers = false;
  BrowserWorld b(LongBoard({}), o);
  Place(b, 0, 7);
  b.w.keyboard.Type("9\r");
  GotoPosition(b.browser);
  // The box is three blanks, a slash and the last position in three digits; with its brackets it
  // fills columns 70 to 78, which must be rule again afterwards.
  EXPECT_NE(b.w.port.Sent().find("[   /039]"), std::string::npos);
  EXPECT_EQ(b.Cols(3, 70, 78), Rule(9));
  EXPECT_EQ(b.cur.Current, 9);
}

TEST(GotoPosition, EndsScrollLock) {
  BrowserWorld b(LongBoard({}));
  Place(b, 0, 0);
  // Entry 5 is reached on row 9 without scrolling; the lock ends even so.
  ToggleScrollLock(b.browser);
  ASSERT_FALSE(b.ctx.display.ScrollAllowed);
  b.w.keyboard.Type("5\r");
  GotoPosition(b.browser);
  EXPECT_TRUE(b.ctx.display.ScrollAllowed);
  EXPECT_EQ(b.Cols(3, 57, 69), Rule(13));
  EXPECT_EQ(b.cur.Current, 5);
  EXPECT_EQ(b.cur.CursorRow, 9);
}

}  // namespace
}  // namespace tovrix
