#include "session/InfoOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrix {
namespace {

const std::string kHelp =
    "Syntax:\n"
    "  tovrix <cfgfile> <user#> [LOCAL]\n"
    "\n"
    "Examples:\n"
    "  tovrix C:\\BBS\\C1 0            -- Remote at node #1\n"
    "  tovrix C:\\BBS\\C1 0 LOCAL      -- Local  at node #1\n"
    "\n"
    "See tovrix(1) for the environment, the files and the exit codes.\n";

TEST(InfoOptions, VersionAndHelpAloneAnswerEverythingElseIsStartUps) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {{"--version"}, "/usr/local/bin/tovrix", "tovrix 1.6\n"},
      // The version names the program, whatever it was started as.
      {{"--version"}, "sample/TX.EXE", "tovrix 1.6\n"},
      {{"--help"}, "build/tovrix", kHelp},
      // Help names the program as the usage screen does.
      {{"--help"},
       "/opt/doors/TX.EXE",
       "Syntax:\n  TX <cfgfile> <user#> [LOCAL]\n\nExamples:\n"
       "  TX C:\\BBS\\C1 0            -- Remote at node #1\n"
       "  TX C:\\BBS\\C1 0 LOCAL      -- Local  at node #1\n\n"
       "See tovrix(1) for the environment, the files and the exit codes.\n"},
      // Not alone, another spelling or no argument: the usage screen and the
      // argument errors stay as they are.
      {{"--help", "1"}, "tovrix", std::nullopt},
      {{"--version", "1", "LOCAL"}, "tovrix", std::nullopt},
      {{"C:\\BBS\\VORN.CFG", "--help"}, "tovrix", std::nullopt},
      {{"-h"}, "tovrix", std::nullopt},
      {{"--HELP"}, "tovrix", std::nullopt},
      {{"-V"}, "tovrix", std::nullopt},
      {{"--version "}, "tovrix", std::nullopt},
      {{}, "tovrix", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " from " + c.path);
    EXPECT_EQ(InfoOptionText(c.args, c.path), c.text);
  }
}

}  // namespace
}  // namespace tovrix
