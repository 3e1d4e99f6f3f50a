// An idle visit sleeps: the browser waits for a key without waking at all, and the
// line editor wakes once a second for its inactivity count. A wake-up is a
// voluntary context switch of the program's thread, counted by the kernel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/Harness.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::e2e {
namespace {

long VoluntarySwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// Wake-ups of the program in `seconds` of doing nothing.
long WakeupsOver(Process& p, int seconds) {
  const long before = VoluntarySwitches(p.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = VoluntarySwitches(p.pid());
  EXPECT_GE(before, 0);
  return after - before;
}

class IdleWakeupsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.host.SetComPort(1);
    b_.host.SetLineSpeed(19200);
    b_.host.SetNodeNumber(1);
    b_.host.SetHostDir(dir_.path());
    b_.host.SetInactivityTimeout(600);  // counted every second, never reached here
    const std::vector<uint16_t> messages = {1, 2};
    for (int c = 0; c < 30; ++c)
      b_.AddConference(c, "Conference " + std::to_string(c), 0, &messages);
    b_.AddUser("Sysop");  // user 0 sees every conference
    UserRecord& caller = b_.AddUser("Test Caller");
    caller.SetAnsiColour(1);
    for (int c = 0; c < 30; ++c) caller.SetAccess(c, AccessOpen | AccessWrite);
    b_.WriteTo(dir_.path());
  }

  TempDir dir_;
  BoardBuilder b_;
};

TEST_F(IdleWakeupsE2E, AnIdleBrowserSleepsAndAKeyStillGetsAnAnswerAtOnce) {
  Options o;
  o.args = {dir_ / "VORN.CFG", "1"};
  Process p(o);
  p.SendCaller("\x1b[1;1R");  // the probe's answer
  ASSERT_TRUE(p.WaitCaller("Conference 19", 8000)) << p.Caller();
  p.Settle(300);
  const long wakeups = WakeupsOver(p, 3);
  std::printf("[ figure   ] wake-ups of an idle browser in 3 s: %ld\n", wakeups);
  EXPECT_LE(wakeups, 3);
  // Asleep is not deaf: a key is answered at once.
  const size_t mark = p.Caller().size();
  const auto sent = std::chrono::steady_clock::now();
  p.SendCaller("\x1b[B");
  ASSERT_TRUE(p.WaitCaller(">", 2000, mark));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  EXPECT_LT(ms, 500);
  p.HangUp();
  EXPECT_EQ(p.Wait(5000), 0);
}

TEST_F(IdleWakeupsE2E, AnIdlePromptWakesOnlyForItsSeconds) {
  Options o;
  o.args = {dir_ / "VORN.CFG", "1"};
  Process p(o);
  p.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(p.WaitCaller("Conference 19", 8000)) << p.Caller();
  p.SendCaller("G");  // the goto prompt's line editor
  ASSERT_TRUE(p.WaitCaller("Enter conference #:", 3000)) << p.Caller();
  p.Settle(300);
  const long wakeups = WakeupsOver(p, 3);
  std::printf("[ figure   ] wake-ups of an idle prompt in 3 s: %ld\n", wakeups);
  EXPECT_GE(wakeups, 2);  // it does count the seconds
  EXPECT_LE(wakeups, 7);  // at most two a second
  p.HangUp();
  EXPECT_EQ(p.Wait(5000), 0);
}

}  // namespace
}  // namespace tovrix::e2e
