// The browser's key loop, from the first screen to the save question.
#pragma once

#include "browser/BrowserState.h"

namespace tovrix {

void CommandLoop(Browser& b);

}  // namespace tovrix
