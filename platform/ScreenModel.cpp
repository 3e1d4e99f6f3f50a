#include "platform/ScreenModel.h"

#include <algorithm>
#include <cstddef>

namespace tovrix {

ScreenModel::ScreenModel() = default;

void ScreenModel::LineFeed() {
  if (y_ < kRows) {
    ++y_;
  } else {
    ScrollUp(1, kRows);
    // A console scroll fills with the current attribute, not with black.
    Row(kRows).fill(Cell{' ', attr_});
  }
}

void ScreenModel::Put(uint8_t b) {
  switch (b) {
    case '\r': x_ = 1; return;
    case '\n': LineFeed(); return;
    case '\b':
      if (x_ > 1) --x_;
      return;
    case 7: ++bells_; return;
    default: break;
  }
  Row(y_)[x_ - 1] = Cell{b, attr_};
  if (x_ < kCols) {
    ++x_;
  } else {
    x_ = 1;
    LineFeed();
  }
}

namespace {
// The bytes Put acts on instead of showing them.
constexpr uint32_t kControls = 1u << '\r' | 1u << '\n' | 1u << '\b' | 1u << 7;
bool IsControl(uint8_t b) { return b < 32 && (kControls >> b & 1u) != 0; }
}  // namespace

void ScreenModel::Write(std::string_view bytes) {
  // Runs of glyphs go into the row at once; the control bytes, and the glyph that
  // fills the last column and wraps, go through Put.
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* const end = b + bytes.size();
  while (b < end) {
    if (IsControl(*b) || x_ == kCols) {
      Put(*b++);
      continue;
    }
    // The cursor and colour in locals: a store to a cell could otherwise be the
    // member itself, and each would be read and written again byte by byte.
    Cell* cell = &Row(y_)[x_ - 1];
    const uint8_t attr = attr_;
    const uint8_t* const from = b;
    const uint8_t* const stop = b + std::min<ptrdiff_t>(end - b, kCols - x_);
    for (; b < stop && !IsControl(*b); ++b) *cell++ = Cell{*b, attr};
    x_ += static_cast<int>(b - from);
  }
}

void ScreenModel::Clear() {
  // One row filled and copied to the others: the screen is cleared often, and a
  // row copied whole costs less than its cells set one by one.
  cells_[0].fill(Cell{' ', attr_});
  for (size_t r = 1; r < cells_.size(); ++r) cells_[r] = cells_[0];
  top_ = 0;
  x_ = y_ = 1;
}

void ScreenModel::ClearEol() {
  Line& row = Row(y_);
  for (int col = x_; col <= kCols; ++col) row[col - 1] = Cell{' ', attr_};
}

void ScreenModel::GotoXY(int col, int row) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  x_ = col;
  y_ = row;
}

void ScreenModel::ScrollUp(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) return;
  if (top == 1 && bottom == kRows) {
    top_ = (top_ + 1) % kRows;  // the old row 1 comes round as row 25
  } else {
    for (int r = top; r < bottom; ++r) Row(r) = Row(r + 1);
  }
  Row(bottom).fill(Cell{' ', 0});
}

void ScreenModel::ScrollDown(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) return;
  if (top == 1 && bottom == kRows) {
    top_ = (top_ + kRows - 1) % kRows;  // the old row 25 comes round as row 1
  } else {
    for (int r = bottom; r > top; --r) Row(r) = Row(r - 1);
  }
  Row(top).fill(Cell{' ', 0});
}

bool ScreenModel::operator==(const ScreenModel& o) const {
  if (x_ != o.x_ || y_ != o.y_) return false;
  for (int r = 1; r <= kRows; ++r)
    if (Row(r) != o.Row(r)) return false;
  return true;
}

std::string ScreenModel::RowText(int row) const {
  std::string s;
  for (const auto& c : Row(row)) s.push_back(static_cast<char>(c.ch));
  return s;
}

std::string ScreenModel::RowTrimmed(int row) const {
  std::string s = RowText(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tovrix
