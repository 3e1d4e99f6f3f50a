// The browser's key loop, from the first screen to the save question.
#pragma once

#include "visit/Context.h"

namespace tovrix {

void CommandLoop(Context& ctx);

}  // namespace tovrix
