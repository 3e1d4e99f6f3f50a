// A real caller: Debian's stock `telnet` client in a tmux pane of 80 x 25, dialling
// the door that socat serves on the loopback interface, in the ways the README
// shows. Nothing here speaks telnet for the client; the test only types keys and
// reads the pane.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/SmallBoard.h"
#include "tests/e2e/TelnetPane.h"

namespace tovrix::e2e {
namespace {

// One way of serving the door, as the README gives it.
struct Form {
  const char* name;
  std::vector<std::string> env;  // TOVRIX_* for the door
  std::string execOptions;       // after socat's EXEC:program
  bool execsDoor;                // nofork: socat's own process becomes the door
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

class TelnetClientE2E : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pane_.NeedTools());
    if (!pane_.Ready()) return;
    board_ = std::make_unique<BoardBuilder>(MakeSmallBoard(dir_));
    board_->WriteTo(dir_.path());
    original_ = ReadFileBytes(dir_ / "USERS.DAT");
    // The door's command as socat runs it: a script, so that no path in it has
    // to survive socat's parsing of its address.
    door_ = dir_ / "door";
    std::ofstream(door_) << "#!/bin/sh\nexec '" << TOVRIX_BINARY << "' '" << (dir_ / "VORN.CFG")
                         << "' " << kCaller << "\n";
    chmod(door_.c_str(), 0755);
    log_ = dir_ / "door.log";
  }

  // What a sysop would want to see when the visit went wrong.
  std::string Report(const std::string& what) {
    std::ifstream log(log_);
    const std::string door((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return "\n" + what + "\n--- the caller's screen:\n" + pane_.Screen() +
           "\n--- socat and the door:\n" + door;
  }

  TempDir dir_;
  TelnetPane pane_{dir_.path()};
  std::unique_ptr<BoardBuilder> board_;
  std::string original_, door_, log_;
};

// The line of the pane that shows a conference ("" when none does).
std::string Row(const std::string& screen, const std::string& name) {
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > name.size() && line.compare(1, name.size(), name) == 0) return line;
  return "";
}

// Row n (1-based) of the pane.
std::string ScreenRow(const std::string& screen, int n) {
  std::istringstream lines(screen);
  std::string line;
  for (int i = 0; i < n && std::getline(lines, line); ++i) {
  }
  return line;
}

// True when the conference's row carries the cursor marker.
bool CursorOn(const std::string& screen, const std::string& name) {
  const std::string row = Row(screen, name);
  return !row.empty() && row[0] == '>';
}

TEST_P(TelnetClientE2E, AStockClientJoinsAndSaves) {
  const Form& form = GetParam();
  ASSERT_TRUE(pane_.Serve(door_ + form.execOptions, form.env, log_))
      << Report("socat did not start listening");
  std::string started;
  ASSERT_TRUE(pane_.Dial(&started)) << "tmux did not start: " << started;

  // The browser, at once: no warning, and nothing of the probe's answer echoed.
  ASSERT_TRUE(pane_.WaitScreen([](const std::string& s) {
    return !Row(s, "Third").empty() || s.find("Warning") != std::string::npos;
  })) << Report("the browser did not appear");
  const std::string first = pane_.Screen();
  EXPECT_EQ(first.find("Warning - The system did not detect an ANSI terminal!"), std::string::npos)
      << Report("the probe failed");
  EXPECT_EQ(first.find("^["), std::string::npos) << Report("an escape sequence was echoed");
  ASSERT_TRUE(CursorOn(first, "General")) << Report("the cursor is not on the first row");
  // The client reports the terminal type of its tmux pane, so with no setting at
  // all the header's rule (code-page 0xC4) is drawn in UTF-8, as tmux shows it.
  EXPECT_NE(
      ScreenRow(first, 3).find("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"),
      std::string::npos)
      << Report("the header's rule is not there");
  EXPECT_NE(Row(first, "Second").find("Non-member"), std::string::npos) << Report("the board");

  pane_.Keys("Down");
  ASSERT_TRUE(pane_.WaitScreen([](const std::string& s) { return CursorOn(s, "Second"); }))
      << Report("Down did not move the cursor");
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitScreen([](const std::string& s) {
    return CursorOn(s, "Third") && Row(s, "Second").find("Non-member") == std::string::npos;
  })) << Report("Space did not join the conference");
  pane_.Keys("q");
  ASSERT_TRUE(pane_.WaitScreen([](const std::string& s) {
    return s.find("Save changes") != std::string::npos;
  })) << Report("Q did not ask to save");
  pane_.Keys("Y");
  ASSERT_TRUE(pane_.WaitScreen([](const std::string& s) {
    return s.find("(Enter=Y)? Y") != std::string::npos;
  })) << Report("the answer was not echoed");
  pane_.Keys("Enter");
  const int code = pane_.WaitServed();
  ASSERT_NE(code, -1) << Report("the door did not end");
  if (form.execsDoor) {
    EXPECT_EQ(code, 0) << Report("the door's exit code");
  }

  // Only the joined conference's last-read word changed: joined, nothing read.
  std::string saved = original_;
  const size_t rec = kCaller * 1024 + UserRecord::kConfOffset;
  saved[rec + 3] = 0;
  saved[rec + 4] = 0;
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), saved) << Report("USERS.DAT");
}

INSTANTIATE_TEST_SUITE_P(
    ReadmeForms, TelnetClientE2E,
    ::testing::Values(
        // A board handing over the caller's socket as descriptor 3.
        Form{"SocketAsFd3", {"TOVRIX_COM1=fd:3"}, ",nofork,fdin=3,fdout=3", true},
        // inetd or systemd Accept=yes: the socket on standard input and output.
        Form{"SocketOnStdio", {"TOVRIX_COM1=stdio"}, ",nofork", true},
        // socat putting the caller on a pseudo-terminal, telnet and all.
        Form{"PseudoTerminal",
             {"TOVRIX_COM1=stdio", "TOVRIX_TELNET=on"},
             ",pty,raw,echo=0,setsid,ctty",
             false}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrix::e2e
