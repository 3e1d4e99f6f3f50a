// The real program with the caller on a pseudo-terminal: hang-ups inside its waits,
// and the inactivity logout.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <string>

#include "tests/e2e/Harness.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::e2e {
namespace {

// A small board for one remote caller, user number 1.
struct RemoteBoard {
  TempDir dir;
  explicit RemoteBoard(uint16_t inactivityTimeout = 0) {
    BoardBuilder b;
    b.host.SetComPort(1);
    b.host.SetLineSpeed(19200);
    b.host.SetNodeNumber(1);
    b.host.SetHostDir(dir.path());
    b.host.SetInactivityTimeout(inactivityTimeout);
    const std::vector<uint16_t> messages = {1, 2, 3};
    b.AddConference(0, "Main Board", 0, &messages);
    b.AddConference(1, "Chat", 0, &messages);
    b.AddUser("Sysop");
    UserRecord& u = b.AddUser("Test Caller");
    u.SetScreenLength(24);
    u.SetAnsiColour(1);
    u.SetLastReadMsg(0, 1);
    u.SetAccess(0, AccessOpen | AccessWrite);
    b.WriteTo(dir.path());
  }
  Options Remote() const {
    Options o;
    o.args = {dir / "VORN.CFG", "1"};
    return o;
  }
};

const char kProbe[] = "\x1b[6n";
const char kWarning[] = "Proceed anyway (Enter=Y)? ";

TEST(CarrierE2E, HangUpDuringTheAnsiWarningEndsWithCarrierLost) {
  RemoteBoard board;
  Process p(board.Remote());
  ASSERT_TRUE(p.WaitCaller(kProbe)) << p.Local();
  // No answer to the probe: the warning asks its question.
  ASSERT_TRUE(p.WaitCaller(kWarning, 8000)) << p.Caller();
  p.HangUp();
  EXPECT_EQ(p.Wait(5000), 0) << p.Local();
  EXPECT_NE(p.Local().find("CARRIER LOST!"), std::string::npos) << p.Local();
}

TEST(CarrierE2E, HangUpInTheBrowserEndsWithCarrierLost) {
  RemoteBoard board;
  Process p(board.Remote());
  ASSERT_TRUE(p.WaitCaller(kProbe)) << p.Local();
  p.SendCaller("\x1b[24;1R");
  ASSERT_TRUE(p.WaitCaller("Conference name", 5000)) << p.Caller();
  p.Settle(300);
  p.HangUp();
  EXPECT_EQ(p.Wait(5000), 0) << p.Local();
  EXPECT_NE(p.Local().find("CARRIER LOST!"), std::string::npos) << p.Local();
}

TEST(CarrierE2E, UnansweredWarningLogsTheCallerOut) {
  RemoteBoard board(/*inactivityTimeout=*/3);
  Process p(board.Remote());
  ASSERT_TRUE(p.WaitCaller(kWarning, 8000)) << p.Caller();
  const size_t from = p.Caller().find(kWarning);
  EXPECT_EQ(p.Wait(8000), 0) << p.Local();
  EXPECT_NE(
      p.Caller().find("\r\nLooks like you fell asleep!User fell alseep, logged out.\r\n", from),
      std::string::npos)
      << p.Caller();
  EXPECT_NE(p.Local().find("Looks like you fell asleep!"), std::string::npos);
}

// The line's settings go back as they were found, on a normal end, when the host
// ends its door with TERM (a lost call, exit code 0) and when the program dies of a
// signal, all but the hang-up bit, which stays off so that the call is not dropped.
TEST(LineSettingsE2E, NormalEndTerminationAndKillAllPutTheLineBack) {
  enum class End { Normal, Terminated, Killed };
  for (const End end : {End::Normal, End::Terminated, End::Killed}) {
    SCOPED_TRACE(end == End::Normal ? "normal end" : end == End::Terminated ? "TERM" : "QUIT");
    RemoteBoard board;
    Options o = board.Remote();
    o.coreFiles = false;  // SIGQUIT would leave a core file behind
    Process p(o);
    const termios before = p.CallerLineBefore();
    ASSERT_TRUE(p.WaitCaller(kProbe)) << p.Local();
    p.SendCaller("\x1b[24;1R");
    ASSERT_TRUE(p.WaitCaller("Conference name", 5000)) << p.Caller();
    termios during{};
    ASSERT_EQ(tcgetattr(p.CallerLineFd(), &during), 0);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B19200));
    EXPECT_EQ(during.c_cflag & HUPCL, 0u);
    if (end == End::Killed) {
      kill(p.pid(), SIGQUIT);
      EXPECT_EQ(p.Wait(5000), -1) << "dies of the signal";
    } else if (end == End::Terminated) {
      kill(p.pid(), SIGTERM);
      EXPECT_EQ(p.Wait(5000), 0) << p.Local();
      EXPECT_NE(p.Local().find("CARRIER LOST!"), std::string::npos) << p.Local();
    } else {
      p.SendCaller("Q");
      EXPECT_EQ(p.Wait(5000), 0) << p.Local();
    }
    termios after{};
    ASSERT_EQ(tcgetattr(p.CallerLineFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag & ~static_cast<tcflag_t>(HUPCL),
              before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

}  // namespace
}  // namespace tovrix::e2e
