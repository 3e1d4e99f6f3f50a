// The makeboard command: its arguments, the check that keeps it from writing over a
// board that is already there, and what it tells the sysop.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tovrix {

// Runs `makeboard <args>` and returns its exit code: 0 when the board was written or
// help was asked for, 1 when the directory already holds a board (without --force)
// or a file cannot be written, 2 for a wrong command line. tovrixPath is the program
// the printed start commands link to; empty when it is not known. command is
// what the usage and the messages call it: the name it was run by.
int RunMakeboard(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::string& tovrixPath, const std::string& command = "makeboard");

}  // namespace tovrix
