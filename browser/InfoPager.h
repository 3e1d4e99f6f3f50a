// A conference's information file, paged to the caller and the local screen.
#pragma once

#include <string>

#include "visit/Context.h"

namespace tovrix {

// True when a file was found and shown, false when none exists (nothing is shown).
bool ShowInfoFile(Context& ctx, const std::string& base);

}  // namespace tovrix
