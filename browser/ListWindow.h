// The list window on rows 4..PageLength and the cursor in it.
#pragma once

#include <cstdint>
#include <optional>

#include "browser/BrowserState.h"

namespace tovrix {

// The last row of the window; a page length below 5 draws as 24.
uint8_t WindowBottom(const Context& ctx);
// Draws every window row from start; the target (start itself when none is given)
// gets the cursor. Downward fills from the top row, upward from the bottom one.
void DrawWindow(Browser& b, uint8_t start, std::optional<uint8_t> target, Direction direction);
void DrawFirstScreen(Browser& b);
// The header and an empty window, for a caller who may see no conference.
void DrawEmptyScreen(Browser& b);
void RedrawScreen(Browser& b);
void CursorUp(Browser& b);
void CursorDown(Browser& b, RowChange change);
void ToggleScrollLock(Browser& b);

}  // namespace tovrix
