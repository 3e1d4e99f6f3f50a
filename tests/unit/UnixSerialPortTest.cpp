#include "platform/unix/UnixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovrix {
namespace {

EnvLookup NoEnv() {
  return [](const char*) -> const char* { return nullptr; };
}

// Everything that arrives on fd within ms, up to want bytes.
std::string Drain(int fd, size_t want, int ms = 2000) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

class UnixSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
    // The line as a host might leave it: cooked, hang-up on close, 1200 bps.
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_cflag |= HUPCL;
    t.c_lflag |= ICANON | ECHO;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
    setenv("TOVRIX_COM1", slaveName_.c_str(), 1);
    port_.PortSetReceiveBuffer(0, rx_, 7);
    port_.PortSetTransmitBuffer(0, tx_, 7);
  }
  void TearDown() override {
    port_.PortClose(0);
    unsetenv("TOVRIX_COM1");
    unsetenv("TOVRIX_COM2");
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void CloseMaster() {
    close(master_);
    master_ = -1;
  }

  int master_ = -1, slave_ = -1;
  std::string slaveName_;
  termios found_{};
  uint8_t rx_[1024]{}, tx_[1024]{};
  UnixSerialPort port_;
};

TEST_F(UnixSerialPortTest, OpenMakesTheLineRawAndCloseRestoresIt) {
  ASSERT_EQ(port_.PortOpen(0, 5), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_GE(port_.PortWaitFd(0), 0);

  EXPECT_EQ(port_.PortClose(0), 0);
  EXPECT_LT(port_.PortClose(0), 0) << "a second close touches nothing";
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  // Everything as found but the hang-up bit: our close of the device may be the
  // last one, and it must not drop DTR under the host's call.
  ASSERT_NE(found_.c_cflag & HUPCL, 0u);
  EXPECT_EQ(t.c_cflag, found_.c_cflag & ~static_cast<tcflag_t>(HUPCL));
  EXPECT_EQ(t.c_lflag, found_.c_lflag);
  EXPECT_EQ(t.c_iflag, found_.c_iflag);
  EXPECT_EQ(t.c_oflag, found_.c_oflag);
  EXPECT_EQ(cfgetospeed(&t), B1200);

  // A descriptor handed down by the host stays open after us, so its settings
  // go back exactly, hang-up bit included.
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found_), 0);
  setenv("TOVRIX_COM2", ("fd:" + std::to_string(slave_)).c_str(), 1);
  port_.PortSetReceiveBuffer(1, rx_, 7);
  ASSERT_EQ(port_.PortOpen(1, 5), 0);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_EQ(port_.PortClose(1), 0);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag, found_.c_cflag);
  EXPECT_EQ(t.c_lflag, found_.c_lflag);
}

TEST_F(UnixSerialPortTest, SpeedCodesGiveTheirRates) {
  const speed_t rates[] = {B300, B600, B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
  for (int code = 0; code < 10; ++code) {
    ASSERT_EQ(port_.PortOpen(0, code), 0) << code;
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), rates[code]) << code;
    port_.PortClose(0);
  }
  EXPECT_NE(port_.PortOpen(0, 10), 0);
  EXPECT_NE(port_.PortOpen(0, -1), 0);
}

TEST_F(UnixSerialPortTest, ReceivesWhatTheCallerTypesAndTimesOut) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
  ASSERT_EQ(write(master_, "Hi\xff", 3), 3);
  EXPECT_EQ(port_.PortGet(0, 18), 'H');
  EXPECT_EQ(port_.PortGet(0, 18), 'i');
  EXPECT_EQ(port_.PortGet(0, 18), 0xff);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_.PortGet(0, 2), kPortNoByte);  // about 110 ms
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 100);
  EXPECT_LT(ms, 1000);

  ASSERT_EQ(write(master_, "xyz", 3), 3);
  usleep(50000);
  EXPECT_EQ(port_.PortFlushReceive(0), 0);
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
}

TEST_F(UnixSerialPortTest, BurstGoesOutInFewWritesAndInOrder) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += static_cast<char>('A' + i % 26);
  const uint64_t before = port_.WriteCalls();
  for (char c : burst) {
    EXPECT_NE(port_.PortClearToSend(0), 0);
    port_.PortPut(0, static_cast<uint8_t>(c));
  }
  port_.PortFlushTransmit(0);
  EXPECT_LE(port_.WriteCalls() - before, 3u);
  EXPECT_EQ(Drain(master_, burst.size()), burst);

  // A timed look for input sends what is waiting first.
  port_.PortPut(0, 'o');
  port_.PortPut(0, 'k');
  EXPECT_EQ(port_.PortGet(0, 1), kPortNoByte);
  EXPECT_EQ(Drain(master_, 2), "ok");
}

TEST_F(UnixSerialPortTest, HangUpDropsTheCarrierWithoutHanging) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  EXPECT_GT(port_.PortCarrier(0), 0);
  CloseMaster();
  EXPECT_EQ(port_.PortCarrier(0), 0);
  for (int i = 0; i < 3000; ++i) port_.PortPut(0, 'x');
  port_.PortFlushTransmit(0);
  EXPECT_EQ(port_.PortGet(0, 18), kPortNoByte);
  EXPECT_EQ(port_.PortCarrier(0), 0);
  EXPECT_EQ(port_.PortClose(0), 0);
}

TEST_F(UnixSerialPortTest, InheritedSocketIsUsedAndLeftOpen) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int flagsBefore = fcntl(sv[0], F_GETFL);
  setenv("TOVRIX_COM2", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  port_.PortSetReceiveBuffer(1, rx_, 7);
  ASSERT_EQ(port_.PortOpen(1, 9), 0);
  EXPECT_EQ(port_.PortWaitFd(1), sv[0]);
  EXPECT_EQ(port_.PortClearToSend(1), 1);
  EXPECT_GT(port_.PortCarrier(1), 0);
  ASSERT_EQ(write(sv[1], "Q", 1), 1);
  EXPECT_EQ(port_.PortGet(1, 18), 'Q');
  port_.PortPut(1, '!');
  port_.PortFlushTransmit(1);
  EXPECT_EQ(Drain(sv[1], 1), "!");

  EXPECT_EQ(port_.PortClose(1), 0);
  EXPECT_EQ(fcntl(sv[0], F_GETFL), flagsBefore) << "still open, flags as found";

  ASSERT_EQ(port_.PortOpen(1, 9), 0);
  close(sv[1]);
  EXPECT_EQ(port_.PortCarrier(1), 0);
  for (int i = 0; i < 1500; ++i) port_.PortPut(1, 'x');  // no SIGPIPE, no hang
  port_.PortClose(1);
  close(sv[0]);
}

TEST(UnixSerialPortStdio, CallerOnStdinAndStdout) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(sv[0], 0);
    dup2(sv[0], 1);
    UnixSerialPort port([](const char* n) -> const char* {
      return std::string(n) == "TOVRIX_COM1" ? "stdio" : nullptr;
    });
    uint8_t rx[16];
    port.PortSetReceiveBuffer(0, rx, 7);
    if (port.PortOpen(0, 9) != 0) _exit(1);
    const int b = port.PortGet(0, 36);
    port.PortPut(0, static_cast<uint8_t>(b + 1));
    port.PortClose(0);
    _exit(b == 'a' ? 0 : 2);
  }
  ASSERT_EQ(write(sv[1], "a", 1), 1);
  EXPECT_EQ(Drain(sv[1], 1), "b");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(sv[0]);
  close(sv[1]);
}

TEST(UnixSerialPortClosed, EveryOperationAnswersNegativeAtOnce) {
  UnixSerialPort port(NoEnv());
  for (int p : {0, 3, 4, -1}) {
    EXPECT_LT(port.PortSetFifo(p, 0), 0) << p;
    EXPECT_LT(port.PortClose(p), 0) << p;
    EXPECT_LT(port.PortCarrier(p), 0) << p;
    EXPECT_LT(port.PortClearToSend(p), 0) << p;
    EXPECT_LT(port.PortPut(p, 'x'), 0) << p;
    EXPECT_LT(port.PortGet(p, 18), 0) << p;
    EXPECT_NE(port.PortGet(p, 18), kPortNoByte) << p;
    EXPECT_LT(port.PortFlushReceive(p), 0) << p;
    EXPECT_EQ(port.PortWaitFd(p), -1) << p;
    port.PortFlushTransmit(p);
  }
  EXPECT_EQ(port.WriteCalls(), 0u);
}

TEST(UnixSerialPortClosed, OpenFailsWithoutAUsableDevice) {
  char tmpl[] = "/tmp/tovrix-port-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  { std::ofstream(dir + "/plain") << "not a line"; }
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  struct Case {
    std::string device;
    bool withBuffer;
    bool opens;
  };
  const std::vector<Case> cases = {
      {dir + "/missing", true, false},
      {dir + "/plain", true, false},
      {"/dev/null", true, false},  // a device, but no line
      {"fd:987", true, false},     // not an open descriptor
      {"fd:", true, false},
      {"fd:" + std::to_string(pfd[0]), false, false},  // no receive buffer set
      {"fd:" + std::to_string(pfd[0]), true, true},
  };
  for (const Case& c : cases) {
    std::string device = c.device;
    UnixSerialPort port([&device](const char* n) -> const char* {
      return std::string(n) == "TOVRIX_COM1" ? device.c_str() : nullptr;
    });
    uint8_t rx[16];
    if (c.withBuffer) port.PortSetReceiveBuffer(0, rx, 7);
    EXPECT_EQ(port.PortOpen(0, 5) == 0, c.opens) << c.device;
    EXPECT_EQ(port.PortCarrier(0) >= 0, c.opens) << c.device;
  }
  close(pfd[0]);
  close(pfd[1]);
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(UnixSerialPortDevice, BaseAddressFindsItsTtyThroughSysfs) {
  char tmpl[] = "/tmp/tovrix-sys-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl, sys = root + "/sys", dev = root + "/dev";
  ASSERT_EQ(mkdir(sys.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dev.c_str(), 0755), 0);
  const std::map<std::string, std::string> ports = {
      {"ttyS0", "0x000003F8"}, {"ttyS1", "0x000002F8"}, {"ttyS7", "0x0"}};
  for (const auto& [name, addr] : ports) {
    ASSERT_EQ(mkdir((sys + "/" + name).c_str(), 0755), 0);
    std::ofstream(sys + "/" + name + "/port") << addr << "\n";
  }
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(symlink(name, (dev + "/ttyS1").c_str()), 0);

  UnixSerialPort port(NoEnv(), sys, dev);
  uint8_t rx[16];
  EXPECT_EQ(port.DeviceFor(3), dev + "/ttyS3");  // no base: the standard name
  port.PortSetBase(2, 0x2F8);
  EXPECT_EQ(port.DeviceFor(2), dev + "/ttyS1");
  port.PortSetBase(3, 0x3E8);
  EXPECT_EQ(port.DeviceFor(3), "");
  port.PortSetReceiveBuffer(2, rx, 7);
  port.PortSetReceiveBuffer(3, rx, 7);
  EXPECT_EQ(port.PortOpen(2, 9), 0);
  EXPECT_NE(port.PortOpen(3, 9), 0);
  port.PortClose(2);

  UnixSerialPort withVar([](const char* n) -> const char* {
    return std::string(n) == "TOVRIX_COM3" ? "fd:5" : nullptr;
  }, sys, dev);
  withVar.PortSetBase(2, 0x2F8);
  EXPECT_EQ(withVar.DeviceFor(2), "fd:5") << "the variable wins over the base";

  close(master);
  close(slave);
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
}  // namespace tovrix
