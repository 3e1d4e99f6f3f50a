// One conference row of the list window, and the small helpers of the browser.
#pragma once

#include <cstdint>
#include <string>

#include "browser/BrowserState.h"
#include "visit/Context.h"

namespace tovrix {

uint8_t NextPos(const Context& ctx, uint8_t p);
uint8_t PrevPos(const Context& ctx, uint8_t p);
// Exactly width characters, the last one always a blank.
std::string FitText(const std::string& text, int width);
void AppendFlag(std::string& text, const std::string& word);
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
