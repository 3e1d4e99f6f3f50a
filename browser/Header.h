// The three header rows, their indicators, and the status field on row 3.
#pragma once

#include <string>

#include "browser/BrowserState.h"
#include "visit/Context.h"

namespace tovrix {

void DrawHeader(Context& ctx);
void DrawScrollIndicator(Context& ctx);
void DrawCounterBox(Context& ctx, Show show);
// A message of at most 11 characters in the status field for about a second; the
// screen cursor ends on column 1 of the cursor's row.
void ShowStatus(Browser& b, const std::string& message);

}  // namespace tovrix
