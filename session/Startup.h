// The program's entry: banner, arguments, host records, greeting, port bring-up.
#pragma once

#include <string>
#include <vector>

#include "visit/Context.h"
#include "visit/ProgramEnd.h"

namespace tovrix {

// Runs the whole program; every way out throws ProgramExit.
[[noreturn]] void RunProgram(Context& ctx);
void ShowBanner(Context& ctx);
// Opens the caller's port as the configuration gives it (line.PortIndex, speed,
// base); a port that does not open ends the program with the usage screen.
void OpenPort(Context& ctx);
// Ends the program after the usage screen; why and detail are for the log.
[[noreturn]] void ShowUsage(Context& ctx, EndReason why, const std::string& detail);

// The name the usage screen gives the program: the file name of its own path,
// without directory and extension.
std::string ProgramName(const std::string& programPath);
// The usage screen's lines for a program of that name.
std::vector<std::string> UsageLines(const std::string& name);

}  // namespace tovrix
