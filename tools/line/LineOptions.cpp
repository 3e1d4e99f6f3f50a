/*
 * Turns the argument list into a LineOptions and a verdict. One pass takes options up to the first
 * "--", and what follows goes unread into the host's command, so COMMAND can have options of its
 * own. The first mistake ends the pass with its reason in error, while fields set before it keep
 * their values.
 */
#include "tools/line/LineOptions.h"

#include "platform/unix/CallerLines.h"

namespace tovrix::line {
namespace {

// Only the fd:N form is checked for sense; whether a path leads to a usable line shows when
// CallerLine::Take opens it.
bool ValidLine(const std::string& v) {
  int fd = 0;
  return v.rfind("fd:", 0) == 0 ? ParseFdName(v, fd) : !v.empty();
}

}  // namespace

LineRequest ParseLineOptions(const std::vector<std::string>& args, LineOptions& o,
                             std::string& error) {
  // Counts only as the sole argument: "--help --ctty" ends as an unknown option.
  if (args.size() == 1 && args[0] == "--help") return LineRequest::Help;
  if (args.size() == 1 && args[0] == "--version") return LineRequest::Version;
  size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& a = args[i];
    // --name=value and --name value both work for the options that take one.
    std::string name = a, value;
    bool inlineValue = false;
    // Splits at the first '=', so "--line=/dev/a=b" gives the value "/dev/a=b".
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    auto takeValue = [&]() {
      if (inlineValue) return true;
      // "--" is not taken as a value, so "--line -- COMMAND" reports the missing value instead of
      // swallowing the separator.
      if (i + 1 >= args.size() || args[i + 1] == "--") {
        error = name + " needs a value";
        return false;
      }
      // Moves i onto the value, and the loop's own step then goes past it.
      value = args[++i];
      return true;
    };
    // "--ctty=yes" does not match here and ends as an unknown option.
    if (name == "--ctty" && !inlineValue) {
      o.ctty = true;
    } else if (name == "--line") {
      if (!takeValue()) return LineRequest::Wrong;
      if (!ValidLine(value)) {
        error = "--line \"" + value + "\": expected a path or fd:N";
        return LineRequest::Wrong;
      }
      o.line = value;
    } else if (name == "--telnet") {
      if (!takeValue()) return LineRequest::Wrong;
      if (!ParseTelnetMode(value, o.telnet)) {
        error = "--telnet \"" + value + "\": expected auto, on, passive or off";
        return LineRequest::Wrong;
      }
    } else {
      error = "unknown option \"" + a + "\"";
      return LineRequest::Wrong;
    }
  }
  if (i >= args.size()) {
    error = "no -- before the host's command";
    return LineRequest::Wrong;
  }
  // i stands on the "--": for "--ctty -- emu -x" it is 1, and the command becomes "emu -x".
  o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (o.command.empty() || o.command[0].empty()) {
    error = "no host command after --";
    return LineRequest::Wrong;
  }
  return LineRequest::Run;
}

std::string LineUsage(const std::string& name) {
  return "usage: " + name +
         " [--line PATH|fd:N] [--ctty] [--telnet auto|on|passive|off] -- COMMAND [ARGS...]\n"
         "\n"
         "Runs COMMAND (a DOS emulator and its arguments) with the caller's line relayed to\n"
         "its standard input and output, and lends the line to a Tovrix door COMMAND starts\n"
         "(TOVRIX_COM1..4=line:SOCKET in its environment).\n"
         "\n"
         "  --line PATH|fd:N  the caller's line (default: standard input and output)\n"
         "  --ctty            make COMMAND's pseudo-terminal its controlling terminal\n"
         "  --telnet MODE     auto (default: telnet on a socket), on, passive or off\n"
         "\n"
         "See the manual page tovrix-line(1).\n";
}

}  // namespace tovrix::line
