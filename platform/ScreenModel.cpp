#include "platform/ScreenModel.h"

namespace tovrix {

ScreenModel::ScreenModel() = default;

void ScreenModel::LineFeed() {
  if (y_ < kRows) {
    ++y_;
  } else {
    ScrollUp(1, kRows);
    // A console scroll fills with the current attribute, not with black.
    for (auto& c : cells_[kRows - 1]) c = Cell{' ', attr_};
  }
}

void ScreenModel::Put(uint8_t b) {
  switch (b) {
    case '\r': x_ = 1; return;
    case '\n': LineFeed(); return;
    case '\b': if (x_ > 1) --x_; return;
    case 7: ++bells_; return;
    default: break;
  }
  cells_[y_ - 1][x_ - 1] = Cell{b, attr_};
  if (x_ < kCols) {
    ++x_;
  } else {
    x_ = 1;
    LineFeed();
  }
}

void ScreenModel::Write(const std::string& bytes) {
  for (unsigned char b : bytes) Put(b);
}

void ScreenModel::Clear() {
  for (auto& row : cells_)
    for (auto& c : row) c = Cell{' ', attr_};
  x_ = y_ = 1;
}

void ScreenModel::ClearEol() {
  for (int col = x_; col <= kCols; ++col) cells_[y_ - 1][col - 1] = Cell{' ', attr_};
}

void ScreenModel::GotoXY(int col, int row) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  x_ = col;
  y_ = row;
}

void ScreenModel::ScrollUp(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) return;
  for (int r = top; r < bottom; ++r) cells_[r - 1] = cells_[r];
  for (auto& c : cells_[bottom - 1]) c = Cell{' ', 0};
}

void ScreenModel::ScrollDown(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) return;
  for (int r = bottom; r > top; --r) cells_[r - 1] = cells_[r - 2];
  for (auto& c : cells_[top - 1]) c = Cell{' ', 0};
}

std::string ScreenModel::RowText(int row) const {
  std::string s;
  for (const auto& c : cells_[row - 1]) s.push_back(static_cast<char>(c.ch));
  return s;
}

std::string ScreenModel::RowTrimmed(int row) const {
  std::string s = RowText(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tovrix
