// tovrix-line's command line: [options] -- COMMAND [ARGS...].
#pragma once

#include <string>
#include <vector>

#include "platform/line/TelnetMode.h"

namespace tovrix::line {

struct LineOptions {
  std::string line;   // --line PATH or fd:N; empty: standard input and output
  bool ctty = false;  // the host's pseudo-terminal becomes its controlling terminal
  TelnetMode telnet = TelnetMode::Auto;  // --telnet, as the door's TOVRIX_TELNET
  std::vector<std::string> command;      // COMMAND and its arguments
};

enum class LineRequest { Run, Help, Version, Wrong };

// Reads args (without the program's name). Wrong comes with the reason in error.
LineRequest ParseLineOptions(const std::vector<std::string>& args, LineOptions& options,
                             std::string& error);

// The usage text, naming the program as it was run.
std::string LineUsage(const std::string& name);

// Exit codes of tovrix-line's own: a wrong command line, and a call that could
// not be set up (no pseudo-terminal, no socket, a line that is no line). Past
// that it exits with the host's status, as a shell would give it (128 + the
// signal for a host killed by one), and 127 or 126 when the host did not start.
constexpr int kExitUsage = 2;
constexpr int kExitSetUp = 1;
constexpr int kExitNotFound = 127;
constexpr int kExitNotRun = 126;

}  // namespace tovrix::line
