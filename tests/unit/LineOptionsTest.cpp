// tovrix-line's command line: every form it takes, and every wrong one with its reason.
#include "tools/line/LineOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix::line {
namespace {

TEST(LineOptions, EachFormAndEachMistake) {
  // One command line and what must come of it. The arguments start after the program's name, so an
  // empty list is a call with no arguments at all.
  struct Case {
    std::vector<std::string> args;
    LineRequest request;
    std::string line;
    bool ctty;
    TelnetMode telnet;
    std::vector<std::string> command;
    // Empty means that no error text may be set.
    std::string error;  // a part of it
  };
  const std::vector<std::string> dosemu = {"dosemu", "-t"};
  // A value may follow its option as the next argument or after '='. "--" is never taken as a
  // value, so "--line" right before it lacks one. "--help" is accepted alone but is an unknown
  // option in front of a command, "--ctty" takes no value, and an empty command name counts as no
  // command.
  const std::vector<Case> cases = {
      {{"--", "dosemu", "-t"}, LineRequest::Run, "", false, TelnetMode::Auto, dosemu, ""},
      {{"--line", "fd:5", "--ctty", "--telnet", "Passive", "--", "dosemu", "-t"},
       LineRequest::Run,
       "fd:5",
       true,
       TelnetMode::Passive,
       dosemu,
       ""},
      {{"--line=/dev/ttyS1", "--telnet=off", "--", "dosemu", "-t"},
       LineRequest::Run,
       "/dev/ttyS1",
       false,
       TelnetMode::Off,
       dosemu,
       ""},
      // What follows -- is the host's, options and all.
      {{"--", "dosemu", "--help"},
       LineRequest::Run,
       "",
       false,
       TelnetMode::Auto,
       {"dosemu", "--help"},
       ""},
      {{"--help"}, LineRequest::Help, "", false, TelnetMode::Auto, {}, ""},
      {{"--version"}, LineRequest::Version, "", false, TelnetMode::Auto, {}, ""},
      {{}, LineRequest::Wrong, "", false, TelnetMode::Auto, {}, "no -- before the host's command"},
      {{"dosemu"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "unknown option \"dosemu\""},
      {{"--"}, LineRequest::Wrong, "", false, TelnetMode::Auto, {}, "no host command after --"},
      {{"--", ""}, LineRequest::Wrong, "", false, TelnetMode::Auto, {}, "no host command after --"},
      {{"--help", "--", "x"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "unknown option \"--help\""},
      {{"--line", "--", "x"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "--line needs a value"},
      {{"--line", "fd:x", "--", "x"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "--line \"fd:x\": expected a path or fd:N"},
      {{"--line", "fd:", "--", "x"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "expected a path or fd:N"},
      {{"--telnet", "maybe", "--", "x"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "--telnet \"maybe\": expected auto, on, passive or off"},
      {{"--ctty=yes", "--", "x"},
       LineRequest::Wrong,
       "",
       false,
       TelnetMode::Auto,
       {},
       "unknown option \"--ctty=yes\""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " " + a;
    SCOPED_TRACE(joined);
    // Fresh for each case, so a Run without options shows the defaults: no line, no ctty and
    // TelnetMode::Auto.
    LineOptions o;
    std::string error;
    EXPECT_EQ(ParseLineOptions(c.args, o, error), c.request);
    // The parsed fields count only for Run; in the other rows their values just fill the table.
    if (c.request == LineRequest::Run) {
      EXPECT_EQ(o.line, c.line);
      EXPECT_EQ(o.ctty, c.ctty);
      EXPECT_EQ(o.telnet, c.telnet);
      EXPECT_EQ(o.command, c.command);
    }
    // Finding an empty string succeeds in any text, so this check says nothing for rows without an
    // error. The exact comparison below covers those.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    }
  }
}

}  // namespace
}  // namespace tovrix::line
