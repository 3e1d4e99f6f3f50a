// The real program with the caller on a pseudo-terminal: hang-ups inside its waits,
// and the inactivity logout.
#include <gtest/gtest.h>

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
  EXPECT_NE(p.Caller().find("\r\nLooks like you fell asleep!User fell alseep, logged out.\r\n", from),
            std::string::npos)
      << p.Caller();
  EXPECT_NE(p.Local().find("Looks like you fell asleep!"), std::string::npos);
}

}  // namespace
}  // namespace tovrix::e2e
