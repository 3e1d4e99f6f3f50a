// `tovrix --version` and `tovrix --help`: what a Linux user asks of any program
// before starting it for real. Each works only as the sole argument; every other
// command line, these words among others included, is start-up's to judge.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrix {

// The text to print on standard output for such a request (args without the
// program's path), or nothing when the command line is not one.
std::optional<std::string> InfoOptionText(const std::vector<std::string>& args,
                                          const std::string& programPath);

}  // namespace tovrix
