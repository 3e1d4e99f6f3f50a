#include <gtest/gtest.h>

#include "platform/ScreenModel.h"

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

}  // namespace
}  // namespace tovrix
