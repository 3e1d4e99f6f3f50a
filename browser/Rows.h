// One conference row of the list window, and the small helpers of the browser.
#pragma once

#include <cstdint>
#include <string>

#include "session/Session.h"

namespace tovrix {

uint8_t NextPos(const Context& ctx, uint8_t p);
uint8_t PrevPos(const Context& ctx, uint8_t p);
// Exactly width characters, the last one always a blank.
std::string FitText(const std::string& text, int width);
void AppendFlag(std::string& text, const std::string& word);
void ShowPosition(Context& ctx, uint8_t p, bool force);
void DrawRow(Context& ctx, bool withCursor);
void DrawRowName(Context& ctx, uint8_t p, bool withCursor);
void DrawRowFlags(Context& ctx, uint8_t p);
void DrawRowCounts(Context& ctx, uint8_t p);
// The row colour of position p (member or not; the cursor's at detail level 3).
uint8_t RowColour(const Context& ctx, uint8_t p, bool withCursor);

}  // namespace tovrix
