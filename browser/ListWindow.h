// The list window on rows 4..PageLength and the cursor in it.
#pragma once

#include <cstdint>

#include "session/Session.h"

namespace tovrix {

constexpr int kNoTarget = -1;

// The last row of the window; a page length below 5 draws as 24.
uint8_t WindowBottom(const Context& ctx);
void DrawWindow(Context& ctx, uint8_t start, int target, bool upward);
void DrawFirstScreen(Context& ctx);
void RedrawScreen(Context& ctx);
void CursorUp(Context& ctx);
void CursorDown(Context& ctx, bool rowChanged);
void ToggleScrollLock(Context& ctx);

}  // namespace tovrix
