// The sysop's screen stops taking output while a caller is on the line: standard
// output on a pipe nobody reads (the headless writer) or on a terminal whose other
// side nobody reads (the terminal renderer). The screen only mirrors the visit, so
// the caller's visit goes on to its end, and a host's SIGTERM still ends it at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/PtyVisit.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A board whose conference 0 has an information file far larger than any pipe or
// terminal buffer, shown without page breaks.
void WriteBoard(const TempDir& dir) {
  BoardBuilder board = MakeSmallBoard(dir);
  board.users[kCaller].SetScreenLength(0);
  std::string text;
  for (int i = 1; i <= 4000; ++i)
    text += "Line " + std::to_string(i) + " of the information file\r\n";
  board.files["INFO/BL0C0.GR"] = text;
  board.WriteTo(dir.path());
}

// Resigning conference 0: the caller's word for it becomes 0xFFFF.
std::string Resigned(std::string users) {
  const size_t at = kCaller * 1024 + UserRecord::kConfOffset;
  users[at] = '\xFF';
  users[at + 1] = '\xFF';
  return users;
}

TEST(ConsoleStallE2E, TheCallersVisitGoesOnWhileTheSysopsScreenTakesNothing) {
  struct Case {
    const char* what;
    LocalScreen screen;
    int signal;  // the host sends it during the visit; 0: the caller saves and quits
  };
  const std::vector<Case> cases = {
      {"pipe, the visit ends with a save", LocalScreen::Pipe, 0},
      {"pipe, SIGTERM", LocalScreen::Pipe, SIGTERM},
      {"terminal, the visit ends with a save", LocalScreen::Terminal, 0},
      {"terminal, SIGTERM", LocalScreen::Terminal, SIGTERM},
      {"terminal, SIGHUP", LocalScreen::Terminal, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBoard(dir);
    const std::string users = ReadFileBytes(dir / "USERS.DAT");
    PtyVisit v({dir / "VORN.CFG", std::to_string(kCaller)}, true, c.screen);
    ASSERT_TRUE(v.WaitFor("\x1b[6n")) << v.Local();
    v.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(v.WaitFor("Third")) << v.Local();
    v.Quiet(250, 2000);

    // From here on nobody reads the sysop's screen. The information file is far
    // more text than a pipe holds; the redraws far more paints than a terminal does.
    v.StopReadingLocal();
    size_t mark = v.Caller().size();
    v.SendCaller("I");
    ASSERT_TRUE(v.WaitFor("Line 4000 of the information file", mark, 20000))
        << "the visit stopped with the sysop's screen";
    ASSERT_TRUE(v.WaitFor("Enter", mark, 5000));
    v.SendCaller("\r");
    for (int i = 0; i < 60; ++i) {
      mark = v.Caller().size();
      v.SendCaller("R");
      ASSERT_TRUE(v.WaitFor("Third", mark, 5000)) << "redraw " << i << ": the visit stopped";
    }
    v.Quiet(200, 2000);
    if (c.screen == LocalScreen::Terminal) {
      // The program shares this open file with the sysop's shell.
      EXPECT_EQ(fcntl(v.Keyboard().slave, F_GETFL) & O_NONBLOCK, 0)
          << "the sysop's terminal made non-blocking";
    }

    if (c.signal != 0) {
      const auto start = Clock::now();
      v.Signal(c.signal);
      const Ending e = v.Wait(8000);
      const long took = MsSince(start);
      EXPECT_TRUE(e.exited) << "still running or killed by signal " << e.signal;
      EXPECT_EQ(e.code, 0);
      EXPECT_LT(took, 1500);
      std::printf("[ measured ] %s: ended %ld ms after the signal\n", c.what, took);
      EXPECT_TRUE(ReadFileBytes(dir / "USERS.DAT") == users) << "USERS.DAT was written";
    } else {
      v.SendCaller(" ");  // resign General
      v.Quiet(250, 3000);
      mark = v.Caller().size();
      v.SendCaller("Q");
      ASSERT_TRUE(v.WaitFor("Save changes ", mark, 5000));
      const auto start = Clock::now();
      v.SendCaller("Y\r");
      const Ending e = v.Wait(8000);
      const long took = MsSince(start);
      EXPECT_TRUE(e.exited && e.code == 0) << e.code << " " << e.signal;
      EXPECT_LT(took, 1500);
      std::printf("[ measured ] %s: ended %ld ms after the answer\n", c.what, took);
      EXPECT_TRUE(ReadFileBytes(dir / "USERS.DAT") == Resigned(users)) << "not saved";
    }
    EXPECT_TRUE(v.Line().Restored()) << "the caller's line keeps the door's modes";
    EXPECT_TRUE(v.Keyboard().Restored()) << "the sysop's terminal stays raw";
  }
}

// The sysop's terminal is read again after a stall: the screen comes back as it is
// then, and the end leaves full-screen mode.
TEST(ConsoleStallE2E, ATerminalReadAgainShowsTheVisitAsItIsThen) {
  TempDir dir;
  WriteBoard(dir);
  PtyVisit v({dir / "VORN.CFG", std::to_string(kCaller)}, true, LocalScreen::Terminal);
  ASSERT_TRUE(v.WaitFor("\x1b[6n")) << v.Local();
  v.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(v.WaitFor("Third")) << v.Local();
  v.Quiet(250, 2000);
  v.StopReadingLocal();
  size_t mark = v.Caller().size();
  v.SendCaller("I");
  ASSERT_TRUE(v.WaitFor("Enter", mark, 20000));
  v.SendCaller("\r");
  v.Quiet(300, 3000);
  const size_t seen = v.Local().size();
  v.ResumeReadingLocal();
  v.Quiet(300, 3000);
  v.SendCaller("R");  // a redraw, for something to paint once the terminal drains
  v.Quiet(300, 3000);
  EXPECT_NE(v.Local().find("General", seen), std::string::npos) << "the list is back on the screen";
  v.SendCaller("Q");
  const Ending e = v.Wait(8000);
  EXPECT_TRUE(e.exited && e.code == 0) << e.code << " " << e.signal;
  EXPECT_NE(v.Local().find("\x1b[?1049l", seen), std::string::npos) << "full-screen mode left";
}

}  // namespace
}  // namespace tovrix::e2e
