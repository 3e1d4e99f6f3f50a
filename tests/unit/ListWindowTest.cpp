/*
 * Drives the list window's drawing, cursor and scroll lock operations against a model of the
 * caller's screen, and checks what the rows show, where the cursor state stands and, in places,
 * the exact bytes sent. Each test builds a BrowserWorld, draws the first screen and then calls the
 * operations on its browser. TakeSent is called just before a step so that the next call returns
 * that step's output alone. WindowHolds checks the invariant, while WindowPositions reads the
 * screen back as list positions to compare with Span and Padded. The last test repeats the check
 * over random sequences of operations.
 */
#include <gtest/gtest.h>

#include <random>

#include "browser/Header.h"
#include "browser/ListWindow.h"
#include "browser/Rows.h"
#include "hostdata/Catalogue.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"
#include "tests/support/BrowserFixture.h"

namespace tovrix {
namespace {

std::string RuleText(size_t n) { return std::string(n, static_cast<char>(0xC4)); }

// The name field as a row of position p shows it.
std::string NameField(const Context& ctx, uint8_t p) {
  // Cutting at 30 and padding to 31 leaves at least one space after the name: a name of 34
  // characters gives 30 and a space, one of 5 gives 26 spaces.
  std::string field(ConfNameAt(ctx, p).substr(0, 30));
  field.resize(31, ' ');
  return field;
}

// Checks the window invariant on the screen model: the top row shows
// Current - (CursorRow - 4), the rows below follow, rows past Last are blank, the
// marker sits on the cursor's row only, and the screen cursor waits at its column 1.
::testing::AssertionResult WindowHolds(const BrowserWorld& b) {
  const ListCursor& s = b.cur;
  const uint8_t last = b.ctx.conferences.Last;
  const int bottom = WindowBottom(b.ctx);
  // The empty-list mark is no position, so it is handled before anything below compares or counts
  // with Last.
  if (last == kEmptyList) {
    for (int r = 4; r <= bottom; ++r) {
      if (b.screen().RowTrimmed(r) != "")
        return ::testing::AssertionFailure() << "row " << r << " not blank";
    }
    return ::testing::AssertionSuccess();
  }
  // These range checks come first because the arithmetic below relies on them.
  if (s.CursorRow < 4 || s.CursorRow > bottom) {
    return ::testing::AssertionFailure() << "CursorRow " << int(s.CursorRow);
  }
  // Current 2 on row 7 would put position -1 on row 4; refusing that here keeps top at 0 or more,
  // so the casts to uint8_t below do not wrap.
  if (s.Current > last || s.CursorRow - 4 > s.Current) {
    return ::testing::AssertionFailure()
           << "Current " << int(s.Current) << " row " << int(s.CursorRow);
  }
  // With Current 9 on row 10, top is 3: row 4 shows position 3 and row 10 shows 9.
  const int top = s.Current - (s.CursorRow - 4);
  for (int r = 4; r <= bottom; ++r) {
    const int p = top + r - 4;
    const std::string text = b.Row(r);
    if (p > last) {
      if (b.screen().RowTrimmed(r) != "") {
        return ::testing::AssertionFailure() << "row " << r << " past Last not blank: " << text;
      }
      continue;
    }
    // Index 0 of the row text is the marker's column, so the name field takes indexes 1 to 31.
    if (text.substr(1, 31) != NameField(b.ctx, static_cast<uint8_t>(p))) {
      return ::testing::AssertionFailure()
             << "row " << r << " should show position " << p << ": " << text;
    }
    // Comparing the two conditions catches a marker missing from the cursor's row as well as one
    // left behind on another row.
    if ((text[0] == '>') != (r == s.CursorRow)) {
      return ::testing::AssertionFailure() << "marker wrong on row " << r << ": " << text;
    }
  }
  if (b.screen().CursorX() != 1 || b.screen().CursorY() != s.CursorRow) {
    return ::testing::AssertionFailure()
           << "screen cursor at " << b.screen().CursorX() << "," << b.screen().CursorY();
  }
  return ::testing::AssertionSuccess();
}

// The position shown on a screen row, by its name field; -1 for a blank row.
int PositionOnRow(const BrowserWorld& b, int row) {
  if (b.ctx.conferences.Last == kEmptyList) return -1;
  // The first match wins, so the answer is only right while the names differ within their first 30
  // characters. The counter is an int, so it cannot wrap at a Last of 255.
  for (int p = 0; p <= b.ctx.conferences.Last; ++p) {
    if (b.Row(row).substr(1, 31) == NameField(b.ctx, static_cast<uint8_t>(p))) return p;
  }
  return -1;
}

// One entry for each window row from row 4 down: 21 entries when the bottom is row 24, 7 when it
// is row 10.
std::vector<int> WindowPositions(const BrowserWorld& b) {
  std::vector<int> out;
  for (int r = 4; r <= WindowBottom(b.ctx); ++r) out.push_back(PositionOnRow(b, r));
  return out;
}

// Both ends are included and nothing is padded here; a window with blank rows needs Padded around
// it.
std::vector<int> Span(int from, int to) {  // from..to, then -1 up to the window's size
  std::vector<int> v;
  for (int p = from; p <= to; ++p) v.push_back(p);
  return v;
}
// Adds -1 for each blank row, so Padded(Span(0, 4), 9) is 0 to 4 and four times -1. The resize
// would also cut a longer vector, so rows must not be less than its size.
std::vector<int> Padded(std::vector<int> v, size_t rows) {
  v.resize(rows, -1);
  return v;
}

// Page lengths 0 and 4 leave no usable window below row 4 and fall back to 24, 5 is the smallest
// taken as given, and 30 is held to 24.
TEST(ListWindowBottom, ShortPageLengthsDrawAsTwentyFourLines) {
  struct Case {
    uint8_t pageLength;
    uint8_t bottom;
  };
  for (Case c : {Case{0, 24}, Case{4, 24}, Case{5, 5}, Case{20, 20}, Case{24, 24}, Case{30, 24}}) {
    BrowserWorld b(SampleConferences(40), BrowserOptions{.pageLength = c.pageLength});
    EXPECT_EQ(WindowBottom(b.ctx), c.bottom) << int(c.pageLength);
    DrawFirstScreen(b.browser);
    // Forty conferences fill every one of these windows, so the bottom row shows its own number
    // less 4: position 20 on row 24, position 1 on row 5.
    EXPECT_EQ(PositionOnRow(b, c.bottom), c.bottom - 4);
    EXPECT_TRUE(b.screen().RowTrimmed(c.bottom + 1).empty());
    EXPECT_TRUE(WindowHolds(b));
  }
}

TEST(ListWindowDraw, FirstScreenOfALongAndAShortList) {
  BrowserWorld longList(SampleConferences(30));
  DrawFirstScreen(longList.browser);
  EXPECT_EQ(WindowPositions(longList), Span(0, 20));
  EXPECT_EQ(longList.Row(4)[0], '>');
  // The second number is Last, not the count: 30 conferences are numbered 0 to 29.
  EXPECT_EQ(longList.Cols(3, 70, 78), "[000/029]");
  EXPECT_EQ(longList.cur.Current, 0);
  EXPECT_EQ(longList.cur.CursorRow, 4);
  EXPECT_TRUE(WindowHolds(longList));

  BrowserWorld shortList(SampleConferences(5), BrowserOptions{.pageLength = 12});
  DrawFirstScreen(shortList.browser);
  // Old text below the list is cleared when the window is drawn again.
  for (int r = 9; r <= 12; ++r) {
    // Five positions take rows 4 to 8, so rows 9 to 12 are the blank rest of the window.
    MoveTo(shortList.ctx, 1, static_cast<uint8_t>(r));
    Out(shortList.ctx, "leftover");
  }
  DrawWindow(shortList.browser, 0, std::nullopt, Direction::Downward);
  EXPECT_EQ(WindowPositions(shortList), Padded(Span(0, 4), 9));
  EXPECT_TRUE(WindowHolds(shortList));
}

// With no position to stand on, the drawing, the moves, the redraw and the scroll lock must all
// cope with Last holding the empty-list mark.
TEST(ListWindowDraw, EmptyListShowsHeaderAndBlankWindow) {
  BrowserWorld b({}, BrowserOptions{.pageLength = 10});
  ASSERT_EQ(b.ctx.conferences.Last, kEmptyList);
  DrawFirstScreen(b.browser);
  EXPECT_EQ(b.screen().RowTrimmed(1).substr(0, 8), " [Up/Dn]");
  // No counter box: the empty-list mark is not a position to show.
  ASSERT_TRUE(b.ctx.display.ShowConfNumbers);
  EXPECT_EQ(b.Cols(3, 1, 78), RuleText(78));
  EXPECT_TRUE(WindowHolds(b));
  EXPECT_EQ(b.cur.CursorRow, 4);
  const ScreenModel before = b.screen();
  // Drops the first drawing's output, so the empty string expected below speaks for the three
  // moves alone.
  b.TakeSent();
  CursorUp(b.browser);
  CursorDown(b.browser, RowChange::None);
  // Even a row reported as changed sends nothing here, since there is no row to draw again.
  CursorDown(b.browser, RowChange::Changed);
  EXPECT_EQ(b.TakeSent(), "");
  EXPECT_TRUE(b.screen() == before);
  RedrawScreen(b.browser);
  ToggleScrollLock(b.browser);
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowDraw, TargetOutsideTheDrawnRowsFallsBackToStart) {
  BrowserWorld b(SampleConferences(40), BrowserOptions{.pageLength = 10});
  DrawFirstScreen(b.browser);
  // Seven rows starting at position 3 show 3 to 9, so target 30 is not among them and the cursor
  // stays with the start.
  DrawWindow(b.browser, 3, 30, Direction::Downward);
  EXPECT_EQ(b.cur.Current, 3);
  EXPECT_EQ(b.cur.CursorRow, 4);
  // Target 5 is two positions below the start, which puts the cursor on row 4 + 2 = 6.
  DrawWindow(b.browser, 3, 5, Direction::Downward);
  EXPECT_EQ(b.cur.CursorRow, 6);
  EXPECT_TRUE(WindowHolds(b));
}

// A move past either end must send nothing at all, not merely leave the picture looking the same.
TEST(ListWindowCursor, EndsOfTheListChangeNothing) {
  BrowserWorld b(SampleConferences(3));
  DrawFirstScreen(b.browser);
  const ScreenModel top = b.screen();
  b.TakeSent();
  CursorUp(b.browser);
  EXPECT_EQ(b.TakeSent(), "");
  EXPECT_TRUE(b.screen() == top);
  CursorDown(b.browser, RowChange::None);
  CursorDown(b.browser, RowChange::None);
  // Two moves reach position 2, the last of three; the third move has nowhere to go.
  const ScreenModel bottom = b.screen();
  b.TakeSent();
  CursorDown(b.browser, RowChange::None);
  EXPECT_EQ(b.TakeSent(), "");
  EXPECT_TRUE(b.screen() == bottom);
  EXPECT_EQ(b.cur.Current, 2);
  // A pending highlight at position 0 survives the refused move.
  CursorUp(b.browser);
  CursorUp(b.browser);
  b.cur.SearchHighlight = true;
  CursorUp(b.browser);
  // A refused move leaves the flag set, while a move that is made clears it, as
  // PendingHighlightRedrawsTheRowsInvolved checks.
  EXPECT_TRUE(b.cur.SearchHighlight);
}

// Level 2 does not colour the cursor's row differently, so a move inside the window can leave the
// row text alone and touch only the marker and the position digits.
TEST(ListWindowCursor, LightMoveAtLevelTwoSendsOnlyTheMarker) {
  BrowserWorld b(SampleConferences(10), BrowserOptions{.detailLevel = 2});
  DrawFirstScreen(b.browser);
  const ScreenModel before = b.screen();
  b.TakeSent();
  CursorDown(b.browser, RowChange::None);
  const std::string cursorColour =
      std::string("\x1b[0m") + ForegroundSequence(b.ctx.colours.Cursor);
  // The expected bytes in order: a blank over the old marker, back to column 1 and one line down,
  // the new digits at row 3 column 71, just inside the counter box that opens at column 70, then
  // the marker on row 5. The final carriage return brings the screen cursor back to column 1,
  // where WindowHolds wants it.
  EXPECT_EQ(b.TakeSent(),
            " \r\x1b[1B\x1b[3;71H\x1b[0m\x1b[0;32m001\x1b[5;1H" + cursorColour + ">\r");
  // Column 1 is left out because the marker has moved; everything to the right of it must be
  // untouched.
  for (int r = 4; r <= 24; ++r) {
    for (int col = 2; col <= 80; ++col) {
      ASSERT_EQ(b.screen().At(col, r), before.At(col, r)) << "row " << r << " col " << col;
    }
  }
  EXPECT_EQ(b.Row(4)[0], ' ');
  EXPECT_EQ(b.Row(5)[0], '>');
  CursorUp(b.browser);
  EXPECT_EQ(b.TakeSent(),
            " \r\x1b[1A\x1b[3;71H\x1b[0m\x1b[0;32m000\x1b[4;1H" + cursorColour + ">\r");
  // Row 3 is included this time, because going back to position 0 also restores the counter to
  // 000.
  for (int r = 3; r <= 24; ++r) EXPECT_EQ(b.Row(r), before.RowText(r)) << "row " << r;
  EXPECT_EQ(b.screen().At(1, 4), before.At(1, 4));
}

// Level 3 gives the cursor's row its own colours, so both the row left and the row arrived at have
// to be sent again with their names.
TEST(ListWindowCursor, LevelThreeRedrawsBothRowsInFull) {
  BrowserWorld b(SampleConferences(10), BrowserOptions{.detailLevel = 3});
  DrawFirstScreen(b.browser);
  const ColourSettings& c = b.ctx.colours;
  // Column 5 lies inside the name field, and the mask keeps the low four bits of the attribute,
  // the foreground colour.
  EXPECT_EQ(b.screen().At(5, 4).attr & 0x0F, c.CursorMember);
  b.TakeSent();
  CursorDown(b.browser, RowChange::None);
  const std::string sent = b.TakeSent();
  EXPECT_NE(sent.find(NameField(b.ctx, 0)), std::string::npos);
  EXPECT_NE(sent.find(NameField(b.ctx, 1)), std::string::npos);
  EXPECT_EQ(b.screen().At(5, 4).attr & 0x0F, c.Member);
  EXPECT_EQ(b.screen().At(5, 5).attr & 0x0F, c.CursorMember);
  CursorDown(b.browser, RowChange::None);  // position 2 is a non-member
  EXPECT_EQ(b.screen().At(5, 6).attr & 0x0F, c.CursorNonMember);
  CursorUp(b.browser);
  EXPECT_EQ(b.screen().At(5, 6).attr & 0x0F, c.NonMember);
  EXPECT_EQ(b.screen().At(5, 5).attr & 0x0F, c.CursorMember);
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowCursor, ScrollsByLinesAtBothEdges) {
  BrowserWorld b(SampleConferences(30), BrowserOptions{.pageLength = 10});
  DrawFirstScreen(b.browser);
  // Six moves go from row 4 to row 10, the bottom of this window, so the next one has to scroll.
  for (int i = 0; i < 6; ++i) CursorDown(b.browser, RowChange::None);
  ASSERT_EQ(b.cur.CursorRow, 10);
  b.TakeSent();
  CursorDown(b.browser, RowChange::None);
  std::string sent = b.TakeSent();
  EXPECT_EQ(b.cur.Current, 7);
  EXPECT_EQ(b.cur.CursorRow, 10);
  // Deleting the line at row 4 pulls the rest up by one and frees row 10 for position 7; no line
  // has to be inserted.
  EXPECT_NE(sent.find("\x1b[4;1H\x1b[1M"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[1L"), std::string::npos);
  EXPECT_EQ(WindowPositions(b), Span(1, 7));
  EXPECT_TRUE(WindowHolds(b));

  // From position 7 on row 10, six moves up reach position 1 on row 4, the top edge.
  for (int i = 0; i < 6; ++i) CursorUp(b.browser);
  ASSERT_EQ(b.cur.CursorRow, 4);
  b.TakeSent();
  CursorUp(b.browser);
  sent = b.TakeSent();
  // Inserting at row 4 pushes the rows down, so the bottom line is deleted as well; otherwise its
  // text would end up on row 11, below the window.
  EXPECT_NE(sent.find("\x1b[10;1H\x1b[1M"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[4;1H\x1b[1L"), std::string::npos);
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_EQ(b.cur.CursorRow, 4);
  EXPECT_EQ(WindowPositions(b), Span(0, 6));
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowCursor, EdgeRowLeftIsRedrawnInFullOnlyWithColour) {
  for (bool ansi : {false, true}) {
    // Page length 6 leaves three rows, 4 to 6, so two moves reach the bottom edge.
    BrowserWorld b(SampleConferences(30), BrowserOptions{.pageLength = 6, .ansi = ansi});
    DrawFirstScreen(b.browser);
    CursorDown(b.browser, RowChange::None);
    CursorDown(b.browser, RowChange::None);
    b.TakeSent();
    CursorDown(b.browser, RowChange::None);  // from the bottom row: 2 scrolls out of sight upward
    const std::string sent = b.TakeSent();
    // One comparison covers both runs: the name of the row being left is sent with colour and is
    // absent without it. The row that comes into view is sent either way.
    EXPECT_EQ(sent.find(NameField(b.ctx, 2)) != std::string::npos, ansi) << "ansi " << ansi;
    EXPECT_NE(sent.find(NameField(b.ctx, 3)), std::string::npos);
    EXPECT_TRUE(WindowHolds(b));
  }
}

// With scrolling locked, a move over the edge replaces the whole window instead of shifting it by
// a line.
TEST(ListWindowCursor, PageTurnsUnderScrollLock) {
  BrowserWorld b(SampleConferences(14), BrowserOptions{.pageLength = 10});
  DrawFirstScreen(b.browser);
  ToggleScrollLock(b.browser);
  ASSERT_FALSE(b.ctx.display.ScrollAllowed);
  for (int i = 0; i < 6; ++i) CursorDown(b.browser, RowChange::None);
  b.TakeSent();
  CursorDown(b.browser, RowChange::None);
  EXPECT_EQ(b.TakeSent().find("\x1b[1M"), std::string::npos) << "no line operations";
  // Fourteen conferences make two full pages of seven, 0 to 6 and 7 to 13.
  EXPECT_EQ(WindowPositions(b), Span(7, 13));
  EXPECT_EQ(b.cur.Current, 7);
  EXPECT_EQ(b.cur.CursorRow, 4);
  EXPECT_TRUE(WindowHolds(b));

  CursorUp(b.browser);
  EXPECT_EQ(WindowPositions(b), Span(0, 6));
  EXPECT_EQ(b.cur.Current, 6);
  // Turning a page upwards puts the cursor on the bottom row, so it still moves by just one
  // position, from 7 to 6.
  EXPECT_EQ(b.cur.CursorRow, 10);
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowCursor, PageTurnAtTheEndStartsWithLast) {
  BrowserWorld b(SampleConferences(14), BrowserOptions{.pageLength = 10});
  DrawFirstScreen(b.browser);
  ToggleScrollLock(b.browser);
  // Six moves reach row 10, the seventh turns the page to position 7 on row 4, and six more end at
  // position 13 on row 10.
  for (int i = 0; i < 13; ++i) CursorDown(b.browser, RowChange::None);
  ASSERT_EQ(b.cur.Current, 13);
  ASSERT_EQ(b.cur.CursorRow, 10);
  // LastRead is indexed by conference and not by list position, so the position goes through
  // ConfAt first.
  b.ctx.conferences.LastRead[ConfAt(b.ctx, 13)] = kNotMember;  // as a resign does
  // There is no position 14 to move to, but the changed row must still be shown, so the new page
  // begins with position 13 itself.
  CursorDown(b.browser, RowChange::Changed);
  EXPECT_EQ(WindowPositions(b), Padded({13}, 7));
  EXPECT_EQ(b.Cols(4, 33, 42), "Non-member");
  EXPECT_TRUE(WindowHolds(b));

  // Up from there: 6..12, a window that no longer starts at a multiple of 7 ...
  CursorUp(b.browser);
  // The page above ends with position 12 on row 10, and seven rows back from there it begins with
  // 12 - 6 = 6.
  EXPECT_EQ(WindowPositions(b), Span(6, 12));
  for (int i = 0; i < 6; ++i) CursorUp(b.browser);
  ASSERT_EQ(b.cur.Current, 6);
  ASSERT_EQ(b.cur.CursorRow, 4);
  // ... so the next page up has too few positions: 0 goes on row 4, the cursor on 5.
  CursorUp(b.browser);
  // A page ending with position 5 would have to begin at -1, so it is drawn from 0 instead. The
  // cursor keeps position 5 and lands on row 4 + 5 = 9 rather than on the bottom row.
  EXPECT_EQ(WindowPositions(b), Span(0, 6));
  EXPECT_EQ(b.cur.Current, 5);
  EXPECT_EQ(b.cur.CursorRow, 9);
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowCursor, EndOnAShortListKeepsPositionZeroOnTop) {
  BrowserWorld b(SampleConferences(5), BrowserOptions{.pageLength = 15});
  DrawFirstScreen(b.browser);
  // Drawing upwards from position 4 on row 15 would need position -7 on row 4. The list is
  // therefore drawn from 0, and the cursor goes to row 8, where position 4 ends up.
  DrawWindow(b.browser, b.ctx.conferences.Last, std::nullopt, Direction::Upward);
  EXPECT_EQ(WindowPositions(b), Padded(Span(0, 4), 12));
  EXPECT_EQ(b.cur.Current, 4);
  EXPECT_EQ(b.cur.CursorRow, 8);
  EXPECT_TRUE(WindowHolds(b));

  BrowserWorld full(SampleConferences(30), BrowserOptions{.pageLength = 15});
  DrawFirstScreen(full.browser);
  DrawWindow(full.browser, full.ctx.conferences.Last, std::nullopt, Direction::Upward);
  // A long enough list does end on the bottom row: twelve rows up to 29 begin with 29 - 11 = 18.
  EXPECT_EQ(WindowPositions(full), Span(18, 29));
  EXPECT_EQ(full.cur.CursorRow, 15);
  EXPECT_TRUE(WindowHolds(full));
}

TEST(ListWindowCursor, ChangedRowIsRedrawnEvenAtTheLastPosition) {
  // Level 1 runs without colour and levels 2 and 3 with it, so the changed row is tried in each
  // way of drawing.
  for (uint8_t level : {1, 2, 3}) {
    BrowserWorld b(SampleConferences(3), BrowserOptions{.ansi = level > 1, .detailLevel = level});
    DrawFirstScreen(b.browser);
    CursorDown(b.browser, RowChange::None);
    CursorDown(b.browser, RowChange::None);
    ASSERT_EQ(b.Cols(6, 33, 42), "Non-member");
    b.ctx.conferences.LastRead[ConfAt(b.ctx, 2)] = 0;  // joined
    // The cursor cannot go below position 2, yet RowChange::Changed must still get the row redrawn
    // in place.
    CursorDown(b.browser, RowChange::Changed);
    EXPECT_EQ(b.cur.Current, 2);
    EXPECT_EQ(b.cur.CursorRow, 6);
    EXPECT_EQ(b.Cols(6, 33, 35), "R/W") << "level " << int(level);
    EXPECT_TRUE(WindowHolds(b));
    // Inside the window the changed row is left in full and the cursor moves on.
    CursorUp(b.browser);
    // The cursor is on position 1 now, which stands on row 5.
    b.ctx.conferences.LastRead[ConfAt(b.ctx, 1)] = kNotMember;
    CursorDown(b.browser, RowChange::Changed);
    EXPECT_EQ(b.Cols(5, 33, 42), "Non-member");
    EXPECT_EQ(b.cur.Current, 2);
  }
}

TEST(ListWindowCursor, PendingHighlightRedrawsTheRowsInvolved) {
  BrowserWorld b(SampleConferences(10), BrowserOptions{.detailLevel = 2});
  DrawFirstScreen(b.browser);
  CursorDown(b.browser, RowChange::None);
  CursorDown(b.browser, RowChange::None);
  // The flag is set by hand, so no search has to run first.
  b.cur.SearchHighlight = true;
  b.TakeSent();
  CursorUp(b.browser);
  std::string sent = b.TakeSent();
  // At level 2 an ordinary move sends no names at all, so finding them here shows that the flag
  // forced the full rows.
  EXPECT_NE(sent.find(NameField(b.ctx, 2)), std::string::npos) << "row left in full";
  EXPECT_NE(sent.find(NameField(b.ctx, 1)), std::string::npos) << "row arrived at in full";
  EXPECT_FALSE(b.cur.SearchHighlight);

  // The same flag on a move down redraws only the row left, so the two directions are checked
  // separately.
  b.cur.SearchHighlight = true;
  CursorDown(b.browser, RowChange::None);
  sent = b.TakeSent();
  EXPECT_NE(sent.find(NameField(b.ctx, 1)), std::string::npos) << "row left in full";
  EXPECT_EQ(sent.find(NameField(b.ctx, 2)), std::string::npos) << "arrival stays light";
  EXPECT_FALSE(b.cur.SearchHighlight);
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowScrollLock, SyncsToTheTopAndBack) {
  BrowserWorld b(SampleConferences(30), BrowserOptions{.pageLength = 10});
  DrawFirstScreen(b.browser);
  // Nine moves scroll the window by three lines, to positions 3 to 9, so the lock has to bring it
  // back to the top.
  for (int i = 0; i < 9; ++i) CursorDown(b.browser, RowChange::None);
  ASSERT_EQ(b.cur.Current, 9);
  b.TakeSent();
  ToggleScrollLock(b.browser);
  const std::string sent = b.TakeSent();
  // A search limited to index 0 succeeds only if the output begins with this text: the caller sees
  // the notice before the window is redrawn.
  EXPECT_EQ(
      sent.rfind("\x1b[3;58H\x1b[0m\x1b[1;30m[\x1b[0m\x1b[0;36mSyncing...\x1b[0m\x1b[1;30m]", 0),
      0u);
  EXPECT_FALSE(b.ctx.display.ScrollAllowed);
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_EQ(b.cur.CursorRow, 4);
  EXPECT_EQ(WindowPositions(b), Span(0, 6));
  EXPECT_EQ(b.Cols(3, 57, 69), "[Scroll Lock]");
  EXPECT_TRUE(WindowHolds(b));

  CursorDown(b.browser, RowChange::None);
  CursorDown(b.browser, RowChange::None);
  const std::vector<int> window = WindowPositions(b);
  ToggleScrollLock(b.browser);
  EXPECT_TRUE(b.ctx.display.ScrollAllowed);
  // The rule is back where the indicator stood; the check ends at column 69 because the counter
  // box begins at 70.
  EXPECT_EQ(b.Cols(3, 1, 69), RuleText(69));
  // Unlike locking, unlocking keeps the window and the cursor where they are.
  EXPECT_EQ(WindowPositions(b), window);
  EXPECT_EQ(b.cur.Current, 2);
  EXPECT_EQ(b.cur.CursorRow, 6);
  EXPECT_TRUE(WindowHolds(b));
}

TEST(ListWindowScrollLock, AtPositionZeroOnlyTheIndicatorChanges) {
  BrowserWorld b(SampleConferences(30), BrowserOptions{.pageLength = 10});
  DrawFirstScreen(b.browser);
  b.TakeSent();
  ToggleScrollLock(b.browser);
  const std::string sent = b.TakeSent();
  // The window already begins at position 0, so there is nothing to sync and no row to send.
  EXPECT_EQ(sent.find("Syncing"), std::string::npos);
  EXPECT_EQ(sent.find(NameField(b.ctx, 0)), std::string::npos);
  EXPECT_EQ(b.Cols(3, 57, 69), "[Scroll Lock]");
}

TEST(ListWindowRedraw, SameWindowAndCursorRow) {
  BrowserWorld b(SampleConferences(50), BrowserOptions{.pageLength = 12});
  DrawFirstScreen(b.browser);
  // Twenty moves down and three up leave position 17 on row 9 of a window showing 12 to 20, so a
  // redraw that put the cursor on an edge row would be noticed.
  for (int i = 0; i < 20; ++i) CursorDown(b.browser, RowChange::None);
  for (int i = 0; i < 3; ++i) CursorUp(b.browser);
  const std::vector<int> window = WindowPositions(b);
  const uint8_t row = b.cur.CursorRow;
  MoveTo(b.ctx, 1, 1);
  Out(b.ctx, "garbage");
  RedrawScreen(b.browser);
  EXPECT_EQ(WindowPositions(b), window);
  EXPECT_EQ(b.cur.CursorRow, row);
  EXPECT_EQ(b.cur.Current, 17);
  EXPECT_EQ(b.Cols(3, 70, 78), "[017/049]");
  EXPECT_TRUE(WindowHolds(b));
}

// A random walk over the window operations; after every step the window
// invariant holds, and a full redraw of the same state puts the same picture on
// rows 3 to the window's bottom.
TEST(ListWindowProperty, RandomWalksMatchAFreshRedraw) {
  // A fixed seed repeats the same walks on each run with the same standard library, so the trail
  // in a failure message can be followed again.
  std::mt19937 rng(20261222);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int walk = 0; walk < 200; ++walk) {
    BrowserOptions o;
    o.pageLength = static_cast<uint8_t>(pick(5, 24));
    o.detailLevel = static_cast<uint8_t>(pick(1, 3));
    // Level 1 stays without colour; above it, five walks in six have colour.
    o.ansi = o.detailLevel > 1 && pick(0, 5) > 0;
    o.showConfNumbers = pick(0, 3) > 0;
    o.showLastMsg = pick(0, 1) == 1;
    o.remote = pick(0, 4) > 0;
    // At least one conference, since the steps below index LastRead by the cursor's position and
    // pick a position up to Last.
    const int n = pick(1, 60);
    BrowserWorld b(SampleConferences(n), o);
    DrawFirstScreen(b.browser);
    ASSERT_TRUE(WindowHolds(b));
    std::string trail;
    for (int step = 0; step < 80; ++step) {
      // Of the twelve values, up and down get three each, so the walks drift along the list and
      // often meet the window's edges.
      const int op = pick(0, 11);
      switch (op) {
        case 0:
        case 1:
        case 2:
          CursorUp(b.browser);
          trail += "U";
          break;
        case 3:
        case 4:
        case 5:
          CursorDown(b.browser, RowChange::None);
          trail += "D";
          break;
        case 6: {  // join or resign, then the move
          uint16_t& lr = b.ctx.conferences.LastRead[ConfAt(b.ctx, b.cur.Current)];
          // The reference writes straight into LastRead, so the membership has changed before
          // CursorDown is told to redraw the row.
          lr = lr == kNotMember ? 0 : kNotMember;
          CursorDown(b.browser, RowChange::Changed);
          trail += "J";
          break;
        }
        case 7:
          ToggleScrollLock(b.browser);
          trail += "O";
          break;
        case 8:
          DrawWindow(b.browser, 0, std::nullopt, Direction::Downward);
          trail += "H";
          break;
        case 9:
          // Under the scroll lock this step draws nothing, but E is added to the trail all the
          // same.
          if (b.ctx.display.ScrollAllowed)
            DrawWindow(b.browser, b.ctx.conferences.Last, std::nullopt, Direction::Upward);
          trail += "E";
          break;
        case 10:
          // Nothing is drawn yet; the flag takes effect in whichever operation comes next.
          b.cur.SearchHighlight = true;
          trail += "S";
          break;
        default:
          DrawWindow(b.browser, static_cast<uint8_t>(pick(0, b.ctx.conferences.Last)), std::nullopt,
                     Direction::Downward);
          trail += "G";
          break;
      }
      ASSERT_TRUE(WindowHolds(b)) << "walk " << walk << " n " << n << " page " << int(o.pageLength)
                                  << " level " << int(o.detailLevel) << " trail " << trail;
      // This has to be a copy, because the redraw below changes the model that b.screen() returns.
      const ScreenModel before = b.screen();
      const uint8_t current = b.cur.Current, row = b.cur.CursorRow;
      const bool scroll = b.ctx.display.ScrollAllowed;
      RedrawScreen(b.browser);
      ASSERT_EQ(b.cur.Current, current);
      ASSERT_EQ(b.cur.CursorRow, row);
      ASSERT_EQ(b.ctx.display.ScrollAllowed, scroll);
      // Starting at row 3 also compares the scroll lock indicator and the position counter.
      for (int r = 3; r <= WindowBottom(b.ctx); ++r) {
        for (int col = 1; col <= 80; ++col) {
          const Cell& was = before.At(col, r);
          const Cell& now = b.screen().At(col, r);
          // Characters are compared before the exemption below, so a blank must still be a blank;
          // only its colour may differ.
          ASSERT_EQ(was.ch, now.ch)
              << "row " << r << " col " << col << " walk " << walk << " trail " << trail;
          // Blanks differ only in what no one sees. The marker takes the colour in
          // effect when it is written: CURSOR after the position digits, otherwise
          // whatever the last drawing left selected.
          if (was.ch == ' ' || (col == 1 && !b.ctx.display.ShowConfNumbers)) continue;
          ASSERT_EQ(was.attr, now.attr)
              << "row " << r << " col " << col << " walk " << walk << " trail " << trail;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovrix
