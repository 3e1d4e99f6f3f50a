// The program's entry: banner, arguments, host records, greeting, port bring-up.
#pragma once

#include "session/Session.h"

namespace tovrix {

// Runs the whole program; every way out throws ProgramExit.
[[noreturn]] void RunProgram(Context& ctx);
void ShowBanner(Context& ctx);
[[noreturn]] void ShowUsage(Context& ctx);

}  // namespace tovrix
