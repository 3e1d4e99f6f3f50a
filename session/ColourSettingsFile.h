// TX.CFG beside the program: colours and three screen-effect switches.
#pragma once

#include <string>

#include "visit/Context.h"

namespace tovrix {

// The directory part of the program's own path (with its separator), or empty.
std::string ProgramDirectory(const Context& ctx);
void LoadColourSettings(Context& ctx);

}  // namespace tovrix
