/*
 * Checks how the 25-row, 80-column screen behaves when it is written to, scrolled and compared.
 * Each test starts from a new ScreenModel, drives it directly and reads back cells, row text and
 * cursor. The screen tests that run through a FakeWorld read this same model as the local console,
 * so they lean on these rules.
 */
#include <gtest/gtest.h>

#include "platform/ScreenModel.h"

#include <string>

namespace tovrix {
namespace {

TEST(ScreenModel, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  ScreenModel s;
  s.GotoXY(80, 25);
  s.Put('x');
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 25);
  EXPECT_EQ(s.At(80, 24).ch, 'x');  // the screen scrolled up by one
}

TEST(ScreenModel, BackspaceMovesWithoutErasingAndStopsAtColumnOne) {
  ScreenModel s;
  // After "ab" the cursor is in column 3, so two backspaces reach column 1 and the third must do
  // nothing.
  s.Write("ab\b\b\b");
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.RowTrimmed(1), "ab");
}

TEST(ScreenModel, ScrollCallsBlankWithAttributeZero) {
  ScreenModel s;
  s.SetAttr(0x1E);
  s.Clear();
  s.ScrollUp(5, 25);
  EXPECT_EQ(s.At(1, 25).attr, 0);
  EXPECT_EQ(s.At(1, 4).attr, 0x1E);
  s.ScrollDown(1, 25);
  EXPECT_EQ(s.At(1, 1).attr, 0);
}

// The CR LF after the last line leaves the cursor on a fresh, empty row.
std::string Numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "Line " + std::to_string(i) + "\r\n";
  return out;
}

TEST(ScreenModel, ALongTextScrollsThroughAndKeepsItsLastRowsInOrder) {
  ScreenModel s;
  s.SetAttr(0x1E);
  s.Write(Numbered(1, 60));
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(s.RowTrimmed(row), "Line " + std::to_string(36 + row));
  EXPECT_EQ(s.RowTrimmed(25), "");
  EXPECT_EQ(s.At(1, 25).attr, 0x1E);  // scrolled in by the console: the current colour
  EXPECT_EQ(s.CursorY(), 25);

  // The scroll calls, on a screen that has scrolled: whole screen and part of it.
  s.ScrollDown(1, 25);
  EXPECT_EQ(s.RowTrimmed(1), "");
  EXPECT_EQ(s.At(1, 1).attr, 0);
  EXPECT_EQ(s.RowTrimmed(2), "Line 37");
  EXPECT_EQ(s.RowTrimmed(25), "Line 60");
  s.ScrollUp(5, 25);
  EXPECT_EQ(s.RowTrimmed(4), "Line 39");
  EXPECT_EQ(s.RowTrimmed(5), "Line 41");
  EXPECT_EQ(s.RowTrimmed(24), "Line 60");
  EXPECT_EQ(s.RowTrimmed(25), "");
  s.ScrollDown(3, 10);
  EXPECT_EQ(s.RowTrimmed(3), "");
  EXPECT_EQ(s.RowTrimmed(4), "Line 38");
  EXPECT_EQ(s.RowTrimmed(11), "Line 47");

  // Writing goes to the rows as shown; the wrap at the very end scrolls once more.
  s.GotoXY(1, 1);
  s.Write("top");
  EXPECT_EQ(s.RowTrimmed(1), "top");
  s.GotoXY(78, 25);
  s.Write("end");
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 25);
  EXPECT_EQ(s.RowTrimmed(1), "Line 37");
  EXPECT_EQ(s.RowText(24).substr(77), "end");
  EXPECT_EQ(s.RowTrimmed(25), "");

  s.Clear();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.RowTrimmed(row), "");
  s.Write("x");
  EXPECT_EQ(s.At(1, 1).ch, 'x');
}

TEST(ScreenModel, TwoScreensAreEqualWhenTheyShowTheSame) {
  ScreenModel scrolled;
  scrolled.Write(Numbered(1, 40));
  ScreenModel drawn;
  for (int row = 1; row <= 24; ++row) {
    drawn.GotoXY(1, row);
    drawn.Write("Line " + std::to_string(16 + row));
  }
  drawn.GotoXY(1, 25);
  EXPECT_TRUE(scrolled == drawn);
  // The cursor position counts in the comparison, even when the text is the same.
  drawn.GotoXY(2, 25);
  EXPECT_FALSE(scrolled == drawn);
  drawn.GotoXY(1, 25);
  drawn.GotoXY(1, 3);
  drawn.Write("Line 99");
  drawn.GotoXY(1, 25);
  EXPECT_FALSE(scrolled == drawn);
}

}  // namespace
}  // namespace tovrix
