// The three header rows, their indicators, and the status field on row 3.
#pragma once

#include <string>

#include "session/Session.h"

namespace tovrix {

void DrawHeader(Context& ctx);
void DrawScrollIndicator(Context& ctx);
void DrawCounterBox(Context& ctx, bool force);
void ShowStatus(Context& ctx, const std::string& message);

}  // namespace tovrix
