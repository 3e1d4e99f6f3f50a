// One visit from the ANSI probe to the orderly end.
#pragma once

#include "visit/Context.h"

namespace tovrix {

[[noreturn]] void RunSession(Context& ctx);
void AnsiWarning(Context& ctx);

}  // namespace tovrix
