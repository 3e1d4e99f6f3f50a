// The sysop's console as TOVRIX_CONSOLE picks it, on the real binary: the caller's
// ANSI bytes for a DOS screen, plain text or nothing on a terminal, the local
// keyboard working in each; and log lines that wait while the console draws on
// their terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/PtyVisit.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

std::string Without(std::string s, const std::string& part) {
  for (size_t at; (at = s.find(part)) != std::string::npos;) s.erase(at, part.size());
  return s;
}

// A remote visit with the console's standard output on a pipe: it gets exactly the
// bytes the program put for the caller, the terminal probe left out, in the host's
// code page whatever the caller's character set.
TEST(ConsoleModesE2E, AnsiShowsTheCallersBytesAsTheProgramPutThem) {
  TempDir dir;
  MakeSmallBoard(dir).WriteTo(dir.path());
  for (const char* charset : {"cp437", "utf-8"}) {
    SCOPED_TRACE(charset);
    Options o;
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    o.env["TOVRIX_CONSOLE"] = "ansi";
    o.env["TOVRIX_CALLER_CHARSET"] = charset;
    Process p(o);
    StartVisit(p);
    FirstKey(p, "\x1b[B");
    p.SendCaller("q");
    ASSERT_EQ(p.Wait(), 0) << p.Local();
    const std::string shown = p.Local();
    EXPECT_EQ(shown.find("\x1b[6n"), std::string::npos);
    EXPECT_NE(shown.find("\xC4\xC4\xC4"), std::string::npos);  // the header's rule
    EXPECT_EQ(shown.find("\xE2\x94\x80"), std::string::npos);  // never its UTF-8 form
    if (std::string(charset) == "cp437") {
      const std::string sent = Without(p.Caller(), "\x1b[6n");
      EXPECT_NE(shown.find(sent), std::string::npos) << "the caller's bytes are not all shown";
    }
  }
}

TEST(ConsoleModesE2E, EachModeOnATerminalWithTheKeyboardWorking) {
  TempDir dir;
  MakeSmallBoard(dir).WriteTo(dir.path());
  struct Case {
    const char* value;
    std::vector<std::string> shows;    // on the terminal
    std::vector<std::string> without;  // never there
    bool empty = false;
  };
  const std::string banner = "Tovrix v";
  const std::vector<Case> cases = {
      {"ansi", {"\x1b[2J", "\xC4", "Third"}, {"\x1b[?1049h", "\xE2\x94\x80"}},
      {"plain", {banner, "Preparing browser for Test Caller", "Third"}, {"\x1b"}},
      {"off", {}, {}, true},
      {"curses", {"\x1b[?1049h", "Third"}, {}},
      {"no such mode", {"\x1b[?1049h", "Third"}, {}},  // logged, auto used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string log = dir / "tovrix.log";
    std::remove(log.c_str());
    PtyVisit v({dir / "VORN.CFG", std::to_string(kCaller), "LOCAL"}, false, LocalScreen::Terminal,
               {std::string("TOVRIX_CONSOLE=") + c.value, "TOVRIX_LOG=" + log});
    v.SendLocal("q");  // local keys are kept until the list takes them
    const Ending e = v.Wait();
    EXPECT_TRUE(e.exited && e.code == 0) << v.Local();
    for (const std::string& s : c.shows) EXPECT_NE(v.Local().find(s), std::string::npos) << s;
    for (const std::string& s : c.without) EXPECT_EQ(v.Local().find(s), std::string::npos) << s;
    if (c.empty) {
      EXPECT_EQ(v.Local(), "");
    }
    const bool rejected = ReadFileBytes(log).find(
                              "setting: TOVRIX_CONSOLE=\"no such mode\" rejected: expected auto, "
                              "curses, ansi, plain or off") != std::string::npos;
    EXPECT_EQ(rejected, std::string(c.value) == "no such mode");
  }
}

// TOVRIX_LOG=- with standard error on the terminal the console draws on: the
// lines come after the screen is put back, where they can be read, not under it.
TEST(ConsoleModesE2E, LogLinesOnTheConsolesTerminalComeAfterItsScreen) {
  TempDir dir;
  MakeSmallBoard(dir).WriteTo(dir.path());
  PtyVisit v({dir / "VORN.CFG", std::to_string(kCaller), "LOCAL"}, false, LocalScreen::Terminal,
             {"TOVRIX_LOG=-"});
  v.SendLocal("q");
  const Ending e = v.Wait();
  ASSERT_TRUE(e.exited && e.code == 0) << v.Local();
  const std::string& shown = v.Local();
  const size_t restored = shown.rfind("\x1b[?1049l");
  ASSERT_NE(restored, std::string::npos) << shown;
  const size_t first = shown.find(" pid=");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_GT(first, restored) << "a log line went under the screen";
  const std::string after = shown.substr(restored);
  EXPECT_NE(after.find("node=3 user=1 pid="), std::string::npos) << after;
  EXPECT_NE(after.find(" start: local\n"), std::string::npos) << after;
  EXPECT_NE(after.find(" end: normal, exit code 0\n"), std::string::npos) << after;
}

}  // namespace
}  // namespace tovrix::e2e
