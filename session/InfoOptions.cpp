#include "session/InfoOptions.h"

#include "session/Startup.h"
#include "visit/Version.h"

namespace tovrix {

std::optional<std::string> InfoOptionText(const std::vector<std::string>& args,
                                          const std::string& programPath) {
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--version") return std::string("tovrix ") + kVersion + "\n";
  if (args[0] != "--help") return std::nullopt;
  // The usage screen without the banner, as plain lines for a terminal or a pager.
  std::string text;
  for (const std::string& line : UsageLines(ProgramName(programPath))) text += line + "\n";
  text += "See tovrix(1) for the environment, the files and the exit codes.\n";
  return text;
}

}  // namespace tovrix
