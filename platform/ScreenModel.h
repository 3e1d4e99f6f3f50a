// The node's own 80x25 text screen, kept as a grid of CP437 bytes and PC colour
// attributes with a cursor. It is the one truth of what the sysop sees; displays
// draw it and tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrix {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // high nibble background, low nibble foreground
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  ScreenModel();

  // One byte with console semantics: glyphs at the cursor in the current attribute
  // with wrap at the right edge; CR, LF, BS (no erase, no move at column 1), BEL;
  // moving down from the bottom line scrolls the whole screen up.
  void Put(uint8_t b);
  void Write(std::string_view bytes);

  void Clear();                   // whole screen in the current attribute, cursor to 1,1
  void ClearEol();                // cursor to column 80 in the current attribute
  void GotoXY(int col, int row);  // 1-based; outside the screen is ignored
  // Scroll rows top..bottom up (ScrollUp) or down by one; the new line has attribute 0.
  void ScrollUp(int top, int bottom);
  void ScrollDown(int top, int bottom);

  void SetForeground(uint8_t colour) { attr_ = (attr_ & 0xF0) | (colour & 0x0F); }
  void SetBackground(uint8_t colour) { attr_ = (attr_ & 0x0F) | ((colour & 0x07) << 4); }
  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }

  int CursorX() const { return x_; }  // 1-based column
  int CursorY() const { return y_; }  // 1-based row
  const Cell& At(int col, int row) const { return Row(row)[col - 1]; }
  std::string RowText(int row) const;     // the 80 bytes of a row
  std::string RowTrimmed(int row) const;  // without trailing blanks
  int Bells() const { return bells_; }
  bool operator==(const ScreenModel& o) const;

 private:
  using Line = std::array<Cell, kCols>;
  // Screen row 1-25. The rows are kept as a ring: scrolling the whole screen moves
  // where row 1 is kept instead of moving every cell, since each line of a long
  // text scrolls it.
  Line& Row(int row) { return cells_[Stored(row)]; }
  const Line& Row(int row) const { return cells_[Stored(row)]; }
  int Stored(int row) const {
    const int at = top_ + row - 1;
    return at < kRows ? at : at - kRows;
  }
  void LineFeed();
  std::array<Line, kRows> cells_{};
  int top_ = 0;  // where row 1 is kept
  int x_ = 1, y_ = 1;
  uint8_t attr_ = 0x07;
  int bells_ = 0;
};

}  // namespace tovrix
