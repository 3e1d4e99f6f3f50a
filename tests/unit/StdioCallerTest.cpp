/*
 * Runs CallerOnStandardIo over a table of configuration files, environments and argument lists and
 * compares its verdict with the expected one. Each case gets its own fake file system, so a
 * configuration stored for one case cannot decide another.
 */
#include "program/StdioCaller.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "visit/HostRecords.h"

namespace tovrix {
namespace {

constexpr const char* kCfg = "C:\\BBS\\NODE1.CFG";

// Returns the record's raw bytes as file content, with just the port set on a default HostConfig.
std::string ConfigNaming(uint16_t comPort) {
  HostConfig host;
  host.SetComPort(comPort);
  return std::string(host.raw.begin(), host.raw.end());
}

// The console is silenced only for the port the configuration names; a file that
// cannot tell falls back on any port set to stdio.
TEST(StdioCaller, TheConfiguredPortDecides) {
  struct Case {
    const char* what;
    std::string cfg;  // empty: no file
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    bool stdio;
  };
  const std::vector<std::string> remote = {kCfg, "1"};
  // With port 1 configured, a stdio COM2 counts for nothing. Ports 0 and 5 are out of range and
  // fall back like a missing file: 5 in the file with COM1 on stdio gives true.
  const std::vector<Case> cases = {
      {"COM1 on stdio", ConfigNaming(1), {{"TOVRIX_COM1", "stdio"}}, remote, true},
      {"another port on stdio", ConfigNaming(1), {{"TOVRIX_COM2", "stdio"}}, remote, false},
      {"COM4 on stdio", ConfigNaming(4), {{"TOVRIX_COM4", "stdio"}}, remote, true},
      {"COM1 on a device", ConfigNaming(1), {{"TOVRIX_COM1", "/dev/ttyS0"}}, remote, false},
      {"nothing set", ConfigNaming(1), {}, remote, false},
      {"a local visit", ConfigNaming(1), {{"TOVRIX_COM1", "stdio"}}, {kCfg, "1", "LOCAL"}, false},
      {"no file, a port on stdio", "", {{"TOVRIX_COM3", "stdio"}}, remote, true},
      {"no file, none on stdio", "", {{"TOVRIX_COM3", "fd:4"}}, remote, false},
      {"a short file", ConfigNaming(2).substr(0, 78), {{"TOVRIX_COM2", "stdio"}}, remote, true},
      {"port 0 in the file", ConfigNaming(0), {{"TOVRIX_COM1", "stdio"}}, remote, true},
      {"port 5 in the file", ConfigNaming(5), {{"TOVRIX_COM1", "stdio"}}, remote, true},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeFileSystem files(clock);
    if (!c.cfg.empty()) files.Put(kCfg, c.cfg);
    // Null for an unset name, as with getenv. The pointer leads into the case's own map, which
    // outlives the call.
    const auto env = [&c](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(CallerOnStandardIo(files, c.args, env), c.stdio) << c.what;
  }
}

}  // namespace
}  // namespace tovrix
