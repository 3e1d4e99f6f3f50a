// The idle pass on a real line: a wait that times out lets the next look at the line
// skip its read, and nothing typed or hung up in the meantime is missed for it.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/unix/UnixPlatform.h"
#include "platform/unix/UnixSerialPort.h"

namespace tovrix {
namespace {

class IdlePass : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    device_ = name;
    port_ = std::make_unique<UnixSerialPort>([this](const char* var) -> const char* {
      return std::string(var) == "TOVRIX_COM1" ? device_.c_str() : nullptr;
    });
    port_->PortSetReceiveBuffer(0, rx_, 7);
    port_->PortSetTransmitBuffer(0, tx_, 7);
    ASSERT_EQ(port_->PortOpen(0, 5), 0);
    clock_ = MakeUnixClock();
  }
  void TearDown() override {
    port_->PortClose(0);
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // The time slice of one pass, as the polling loops end it; true when input woke it.
  bool Wait() {
    const int fds[] = {port_->PortWaitFd(0)};
    const bool woke = clock_->WaitForInput(fds, 10);
    port_->PortNoteWait(0, woke);
    return woke;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1, slave_ = -1;
  std::string device_;
  uint8_t rx_[1024]{}, tx_[1024]{};
  std::unique_ptr<UnixSerialPort> port_;
  std::unique_ptr<Clock> clock_;
};

TEST_F(IdlePass, AKeyTypedAfterAQuietWaitIsTakenAtTheNextPass) {
  ASSERT_FALSE(Wait());
  EXPECT_EQ(port_->PortCarrier(0), 1);
  Type("x");
  // The pass that follows the quiet wait may skip its read; the next wait then
  // wakes at once for the waiting byte, and that pass takes it.
  const int first = port_->PortGet(0, 0);
  if (first != 'x') {
    EXPECT_EQ(first, kPortNoByte);
    EXPECT_TRUE(Wait());
    EXPECT_EQ(port_->PortGet(0, 0), 'x');
  }
  EXPECT_EQ(port_->PortGet(0, 0), kPortNoByte);
}

TEST_F(IdlePass, ATimedGetAfterAQuietWaitStillReads) {
  ASSERT_FALSE(Wait());
  Type("y");
  EXPECT_EQ(port_->PortGet(0, 2), 'y');
}

TEST_F(IdlePass, AHangUpAfterAQuietWaitEndsTheCarrier) {
  ASSERT_FALSE(Wait());
  close(master_);
  master_ = -1;
  // A hang-up wakes the wait, so it is never taken for a quiet line.
  EXPECT_TRUE(Wait());
  EXPECT_EQ(port_->PortGet(0, 0), kPortNoByte);
  EXPECT_EQ(port_->PortCarrier(0), 0);
}

TEST_F(IdlePass, QuietWaitsInARowNeverLoseAKey) {
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_FALSE(Wait());
    EXPECT_EQ(port_->PortGet(0, 0), kPortNoByte);
  }
  Type("\x1b[B");
  std::string got;
  for (int pass = 0; pass < 8 && got.size() < 3; ++pass) {
    const int b = port_->PortGet(0, 0);
    if (b >= 0)
      got += static_cast<char>(b);
    else
      Wait();
  }
  EXPECT_EQ(got, "\x1b[B");
}

TEST_F(IdlePass, ANoteOnAClosedPortChangesNothing) {
  port_->PortClose(0);
  port_->PortNoteWait(0, false);
  port_->PortNoteWait(7, false);
  EXPECT_LT(port_->PortGet(0, 0), kPortNoByte);
  EXPECT_LT(port_->PortCarrier(0), 0);
}

}  // namespace
}  // namespace tovrix
