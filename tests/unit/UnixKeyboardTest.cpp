#include "platform/unix/UnixKeyboard.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tovrix {
namespace {

// A keyboard on the read end of a pipe, as when keys are piped into the program.
struct UnixKeyboardPipeTest : ::testing::Test {
  int fds[2] = {-1, -1};
  std::unique_ptr<UnixKeyboard> kb;
  struct sigaction found {};  // SIGINT as the keyboard found it
  void SetUp() override {
    sigaction(SIGINT, nullptr, &found);
    ASSERT_EQ(pipe(fds), 0);
    kb = std::make_unique<UnixKeyboard>(fds[0]);
    kb->Start();
  }
  void TearDown() override {
    kb.reset();
    sigaction(SIGINT, &found, nullptr);
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void Send(const std::string& s) {
    ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size()));
  }
  void CloseInput() {
    close(fds[1]);
    fds[1] = -1;
  }
  std::vector<int> Keys() {
    std::vector<int> keys;
    while (kb->KeyPressed()) keys.push_back(kb->ReadKey());
    return keys;
  }
};

TEST_F(UnixKeyboardPipeTest, BytesAndSequencesBecomeKeys) {
  EXPECT_FALSE(kb->KeyPressed());
  EXPECT_EQ(kb->WaitFd(), fds[0]);
  Send("ab\n\x1b[A\x1b[6~\x7f\xc3\xb8");
  // The newline becomes 13, Up becomes 0 then 72, Page Down 0 then 81, and 0x7f becomes 8. The two
  // UTF-8 bytes c3 b8 make one key, 0x9B.
  EXPECT_EQ(Keys(), (std::vector<int>{'a', 'b', 13, 0, 72, 0, 81, 8, 0x9B}));
  // The scan code of an extended key counts as waiting.
  Send("\x1bOP");
  ASSERT_TRUE(kb->KeyPressed());
  EXPECT_EQ(kb->ReadKey(), 0);
  EXPECT_TRUE(kb->KeyPressed());
  EXPECT_EQ(kb->ReadKey(), 59);
  EXPECT_FALSE(kb->KeyPressed());
}

TEST_F(UnixKeyboardPipeTest, LoneEscArrivesAfterItsWait) {
  Send("\x1b");
  EXPECT_FALSE(kb->KeyPressed());
  std::this_thread::sleep_for(std::chrono::milliseconds(KeyDecoder::kSequenceWaitMs + 10));
  EXPECT_EQ(Keys(), (std::vector<int>{27}));
}

TEST_F(UnixKeyboardPipeTest, EndOfInputLeavesNoKeyboard) {
  Send("x\x1b");
  CloseInput();
  EXPECT_EQ(Keys(), (std::vector<int>{'x', 27}));  // what came before the end still counts
  EXPECT_FALSE(kb->KeyPressed());
  EXPECT_EQ(kb->WaitFd(), -1);
}

TEST_F(UnixKeyboardPipeTest, CtrlCIsTheBreakKeyOnlyWhileEnabled) {
  Send(
      "a\x03"
      "b");
  EXPECT_TRUE(kb->TakeBreak());   // seen without anyone reading keys
  EXPECT_FALSE(kb->TakeBreak());  // once
  EXPECT_EQ(Keys(), (std::vector<int>{'a', 'b'}));

  kb->SetBreakEnabled(false);
  Send("\x03");
  EXPECT_FALSE(kb->TakeBreak());
  EXPECT_EQ(Keys(), (std::vector<int>{3}));  // now an ordinary key
}

TEST_F(UnixKeyboardPipeTest, SigintCountsAsBreakWhileEnabled) {
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(kb->TakeBreak());
  kb->SetBreakEnabled(false);
  ASSERT_EQ(raise(SIGINT), 0);  // no effect on the program
  EXPECT_FALSE(kb->TakeBreak());
  EXPECT_FALSE(kb->KeyPressed());

  kb->Restore();
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  // Ignored, not put back: a SIGINT after the end must not kill the program.
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST(UnixKeyboardTest, NoKeyboard) {
  UnixKeyboard kb(-1);
  kb.Start();
  EXPECT_FALSE(kb.KeyPressed());
  EXPECT_EQ(kb.WaitFd(), -1);
  EXPECT_FALSE(kb.TakeBreak());
  kb.Restore();
}

TEST(UnixKeyboardTest, TerminalGoesRawAndBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  {
    UnixKeyboard kb(slave);
    ASSERT_TRUE(kb.IsTerminal());
    kb.Start();
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_TRUE(raw.c_lflag & ISIG);
    // Without NOFLSH, the terminal would discard queued input whenever Ctrl-C raises SIGINT,
    // losing keys typed ahead.
    EXPECT_TRUE(raw.c_lflag & NOFLSH);
    EXPECT_EQ(raw.c_cc[VINTR], 3);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_oflag, before.c_oflag);  // output is the display's business

    kb.SetBreakEnabled(false);
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & ISIG);  // Ctrl-C reaches the program as a key

    const std::string typed = "\r\x7f\x03\xc3\x98\x1b[D";
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    std::vector<int> keys;
    // Bytes may cross the pseudo-terminal with a delay, so this polls for up to about half a
    // second. The eight bytes typed give six values, as c3 98 merges into 0x9D and the Left
    // sequence becomes 0 and 75.
    for (int i = 0; i < 100 && keys.size() < 6; ++i) {
      while (kb.KeyPressed()) keys.push_back(kb.ReadKey());
      if (keys.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(keys, (std::vector<int>{13, 8, 3, 0x9D, 0, 75}));
    kb.Restore();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(0, memcmp(after.c_cc, before.c_cc, sizeof after.c_cc));
  }
  close(master);
  close(slave);
}

}  // namespace
}  // namespace tovrix
