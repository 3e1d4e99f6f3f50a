// One conference row of the list window, and the small helpers of the browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/BrowserState.h"
#include "visit/Context.h"

namespace tovrix {

uint8_t NextPos(const Context& ctx, uint8_t p);
uint8_t PrevPos(uint8_t p);
// A row's flags joined with commas, kept on the stack: every row of a redraw
// has them. Words past its room are cut (the field shows 35 characters).
class FlagText {
 public:
  void Append(std::string_view word);
  std::string_view View() const { return {text_, len_}; }

 private:
  char text_[64];
  size_t len_ = 0;
};
// The position digits of p in the counter box (when it is shown, or always), then
// back to column 1 of returnRow, the row the screen cursor was on.
void ShowPosition(Context& ctx, uint8_t p, Show show, uint8_t returnRow);
// The row of position p on screen row `row`, from column 1 of it (the screen
// cursor is there); it ends there again, after a CR.
void DrawRow(Context& ctx, uint8_t p, uint8_t row, Marker marker);
void DrawRowName(Context& ctx, uint8_t p, uint8_t row, Marker marker);
void DrawRowFlags(Context& ctx, uint8_t p);
void DrawRowCounts(Context& ctx, uint8_t p);
// The row colour of position p (member or not; the cursor's at detail level 3).
uint8_t RowColour(const Context& ctx, uint8_t p, Marker marker);

}  // namespace tovrix
