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

#include "platform/unix/UnixPlatform.h"
#include "tests/unit/LineTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tovrix {
namespace {

using linetest::Drain;
using linetest::Readable;
using linetest::StdioPortChild;
using linetest::WriteAll;

EnvLookup NoEnv() {
  return [](const char*) -> const char* { return nullptr; };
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
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 100);
  EXPECT_LT(ms, 1000);

  ASSERT_EQ(write(master_, "xyz", 3), 3);
  usleep(50000);
  EXPECT_EQ(port_.PortFlushReceive(0), 0);
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
}

std::string KeysNowAfter(UnixSerialPort& port) {
  std::string keys;
  for (int k; (k = port.PortGet(0, 0)) >= 0;) keys.push_back(static_cast<char>(k));
  return keys;
}

TEST_F(UnixSerialPortTest, TheProgramsBuffersCarryTheBytes) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  // Output collects in the transmit buffer the program handed over, until a wait.
  for (char c : std::string("out")) port_.PortPut(0, static_cast<uint8_t>(c));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tx_), 3), "out");
  port_.PortFlushTransmit(0);
  EXPECT_EQ(linetest::Drain(master_, 3), "out");
  // A burst of keys is read ahead into the receive buffer at once; the port says a
  // key is ready without another read, so no wait sleeps on it.
  ASSERT_EQ(write(master_, "keys", 4), 4);
  usleep(50000);
  EXPECT_EQ(port_.PortGet(0, 0), 'k');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rx_), 4), "keys");
  EXPECT_EQ(port_.PortKeyDueMs(0), 0);
  EXPECT_EQ(KeysNowAfter(port_), "eys");
  EXPECT_EQ(port_.PortKeyDueMs(0), -1);
  // What was read ahead goes with a flush of the input like the rest.
  ASSERT_EQ(write(master_, "gone", 4), 4);
  usleep(50000);
  EXPECT_EQ(port_.PortGet(0, 0), 'g');
  EXPECT_EQ(port_.PortFlushReceive(0), 0);
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
}

// Every key waiting now, and the time it took.
std::string KeysNow(UnixSerialPort& port) {
  std::string keys;
  for (int k; (k = port.PortGet(0, 0)) >= 0;) keys.push_back(static_cast<char>(k));
  return keys;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST_F(UnixSerialPortTest, TodaysKeysArriveInTheFormsTheBrowserKnows) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  // Home, Backspace, F1, Delete and an application-mode Up, as tmux and xterm send them.
  WriteAll(master_, "\x1b[1~\x7f\x1bOP\x1b[3~x\x1bOA");
  ASSERT_TRUE(Readable(port_.PortWaitFd(0), 1000));
  usleep(20000);
  EXPECT_EQ(port_.PortGet(0, 0), 0x1B);
  // The rest of Home is ready without input, where a wait would not wake.
  EXPECT_EQ(port_.PortKeyDueMs(0), 0);
  port_.PortNoteWait(0, false);
  EXPECT_EQ(KeysNow(port_), "[H\bx\x1b[A");
  EXPECT_EQ(port_.PortKeyDueMs(0), -1);

  // A lone ESC: held while the rest of a sequence may still come, then a key, also
  // when the wait that timed out has marked the line quiet.
  WriteAll(master_, "\x1b");
  ASSERT_TRUE(Readable(port_.PortWaitFd(0), 1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
  const int due = port_.PortKeyDueMs(0);
  EXPECT_GE(due, 0);
  EXPECT_LE(due, static_cast<int>(RemoteKeyTranslator::kEscWaitMs));
  pollfd p{port_.PortWaitFd(0), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, due), 0);
  port_.PortNoteWait(0, false);
  int key = port_.PortGet(0, 0);
  while (key < 0 && MsSince(start) < 1000) {
    usleep(1000);
    key = port_.PortGet(0, 0);
  }
  EXPECT_EQ(key, 0x1B);
  EXPECT_GE(MsSince(start), static_cast<int64_t>(RemoteKeyTranslator::kEscWaitMs) - 1);
  EXPECT_EQ(port_.PortKeyDueMs(0), -1);

  // A timed look returns the lone ESC when it falls due, not at the end of its time.
  WriteAll(master_, "\x1b");
  const auto timed = std::chrono::steady_clock::now();
  EXPECT_EQ(port_.PortGet(0, 18), 0x1B);
  EXPECT_LT(MsSince(timed), 500);
}

TEST_F(UnixSerialPortTest, AReportArrivesRawWhileExpectedAndItsRestNeverActsAsKeys) {
  struct Case {
    const char* what;
    std::string duringProbe;  // what arrives while the report is expected
    std::string probeReads;   // the bytes the probe takes
    std::string beforeFlush;  // what arrives after the probe
    bool flush;               // the browser empties the input before its first key
    std::string later;        // what arrives after that
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"the whole report at once", "\x1b[24;1R", "\x1b[", "", true, "B", "B"},
      {"the whole report, no flush", "\x1b[24;1R", "\x1b[", "", false, "B", "B"},
      {"the rest after the flush", "\x1b[2", "\x1b[", "", true, "4;1RB", "B"},
      {"the rest after the probe", "\x1b[", "\x1b[", "", false, "24;1RB", "B"},
      {"only the ESC in time", "\x1b", "\x1b", "", false, "[24;1RY\r", "Y\r"},
      {"all of it too late", "", "", "", false, "\x1b[24;1RY\r", "Y\r"},
      {"an echoed request", "\x1b[6n\b\b\b\b", "\x1b[", "", true, "\x7f", "\b"},
      {"raw bytes unchanged", "\x7f\x1b", "\x7f\x1b", "", false, "", ""},
      // The flush reads what it throws away, so a key it cuts leaves no tail.
      {"a key cut by the flush", "", "", "\x1b[", true, "1~B", "B"},
      {"a report cut by the flush", "", "", "\x1b[24;", true, "1RB", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(port_.PortOpen(0, 9), 0);
    port_.PortExpectReport(0, true);
    WriteAll(master_, c.duringProbe);
    std::string read;
    for (size_t i = 0; i < c.probeReads.size(); ++i) {
      const int b = port_.PortGet(0, 18);
      if (b < 0) break;
      read.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(read, c.probeReads);
    port_.PortExpectReport(0, false);
    WriteAll(master_, c.beforeFlush);
    usleep(20000);
    if (c.flush) port_.PortFlushReceive(0);
    WriteAll(master_, c.later);
    usleep(20000);
    EXPECT_EQ(KeysNow(port_), c.keys);
    port_.PortClose(0);
  }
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

// Full blocks gather while the line takes them and go out together before the
// wait; a caller who does not read holds the program to what the line holds.
TEST_F(UnixSerialPortTest, FullBlocksGatherIntoOneWriteWhileTheLineTakesThem) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  std::string screen;
  for (int i = 0; i < 3000; ++i) screen += static_cast<char>('a' + i % 26);
  uint64_t before = port_.WriteCalls();
  for (char c : screen) port_.PortPut(0, static_cast<uint8_t>(c));
  EXPECT_EQ(port_.WriteCalls() - before, 0u) << "nothing goes out before the wait";
  EXPECT_EQ(port_.PortGet(0, 1), kPortNoByte);
  EXPECT_EQ(port_.WriteCalls() - before, 1u);
  EXPECT_EQ(Drain(master_, screen.size()), screen);

  // Far more than a gather holds, with nobody reading: it goes out as the line
  // takes it, every byte in order.
  std::string flood;
  for (int i = 0; i < 200000; ++i) flood += static_cast<char>('A' + i % 26);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = Drain(master_, flood.size());
  });
  for (char c : flood) port_.PortPut(0, static_cast<uint8_t>(c));
  port_.PortFlushTransmit(0);
  reader.join();
  EXPECT_EQ(got, flood);
}

// A send that must wait for a caller who is not reading calls the program's hook
// first, each time it waits; one the line takes at once does not.
TEST_F(UnixSerialPortTest, ASendThatWaitsForTheLineCallsTheHookFirst) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  int waits = 0;
  std::string got;
  std::thread reader;
  size_t want = 0;
  // The first wait is where the caller's side starts reading again.
  port_.PortSetSendWaitHook(0, [&] {
    if (waits++ == 0) reader = std::thread([&] { got = Drain(master_, want); });
  });
  port_.PortFlushTransmit(0);
  for (int i = 0; i < 3000; ++i) port_.PortPut(0, 's');
  port_.PortFlushTransmit(0);
  EXPECT_EQ(waits, 0) << "a screen the line takes needs no wait";
  EXPECT_EQ(Drain(master_, 3000), std::string(3000, 's'));

  std::string flood;
  for (int i = 0; i < 200000; ++i) flood += static_cast<char>('A' + i % 26);
  want = flood.size();
  for (char c : flood) port_.PortPut(0, static_cast<uint8_t>(c));
  port_.PortFlushTransmit(0);
  ASSERT_TRUE(reader.joinable()) << "the line never held a send up";
  reader.join();
  EXPECT_EQ(got, flood);
}

// A hang-up is seen at the next full block even when nothing is read.
TEST_F(UnixSerialPortTest, AHangUpIsSeenWithinOneBlock) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  EXPECT_GT(port_.PortCarrier(0), 0);
  CloseMaster();
  for (size_t i = 0; i < UnixSerialPort::kTransmitBufferSize && port_.PortCarrier(0) > 0; ++i)
    port_.PortPut(0, 'x');
  EXPECT_EQ(port_.PortCarrier(0), 0);
  const uint64_t before = port_.WriteCalls();
  for (int i = 0; i < 3000; ++i) port_.PortPut(0, 'y');
  port_.PortFlushTransmit(0);
  EXPECT_EQ(port_.WriteCalls() - before, 0u) << "nothing is sent after the loss was seen";
}

TEST_F(UnixSerialPortTest, HangUpDropsTheCarrierWithoutHanging) {
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  EXPECT_GT(port_.PortCarrier(0), 0);
  CloseMaster();
  // The carrier answers from the last look: the next read is where the loss shows.
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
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
  // The caller's client agrees to the telnet session the socket opens with.
  WriteAll(sv[1], linetest::kTelnetAgreed);
  ASSERT_EQ(port_.PortOpen(1, 9), 0);
  EXPECT_EQ(Drain(sv[1], linetest::kTelnetOpening.size()), linetest::kTelnetOpening);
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

  WriteAll(sv[1], linetest::kTelnetAgreed);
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
  // As from a board that has set the telnet session up itself.
  const pid_t child = StdioPortChild(
      sv[0],
      [](UnixSerialPort& port) {
        const int b = port.PortGet(0, 36);
        port.PortPut(0, static_cast<uint8_t>(b + 1));
        return b == 'a';
      },
      "passive");
  ASSERT_GE(child, 0);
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

  UnixSerialPort withVar(
      [](const char* n) -> const char* {
        return std::string(n) == "TOVRIX_COM3" ? "fd:5" : nullptr;
      },
      sys, dev);
  withVar.PortSetBase(2, 0x2F8);
  EXPECT_EQ(withVar.DeviceFor(2), "fd:5") << "the variable wins over the base";

  close(master);
  close(slave);
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

// ---- every kind of line the board may hand over, through the same checks ------

// One kind of line, from the caller's end.
struct Rig {
  std::string device;  // what TOVRIX_COM1 says
  int peer = -1;       // the caller's end: written to and read from
  int ours = -1;       // our end, for a look at its settings (-1: none)
  bool tty = false;
  bool telnet = false;  // a socket: the client agrees to the opening
  std::function<void()> hangUp;
  UnixSerialPort::ModemLineSource modemLines;  // empty: the real ioctl
};

// Runs the contract on a line and returns what failed (empty when nothing did), so
// it can run in a forked child too.
std::string CheckLine(Rig& rig) {
  std::string failed;
  auto check = [&failed](bool ok, const char* what) {
    if (!ok) failed += std::string(what) + "; ";
  };
  UnixSerialPort port([&rig](const char* n) -> const char* {
    return std::string(n) == "TOVRIX_COM1" ? rig.device.c_str() : nullptr;
  });
  if (rig.modemLines) port.SetModemLineSource(rig.modemLines);
  uint8_t rx[16];
  port.PortSetReceiveBuffer(0, rx, 7);
  termios found{};
  if (rig.tty) check(tcgetattr(rig.ours, &found) == 0, "tcgetattr");
  const int flags = fcntl(rig.ours >= 0 ? rig.ours : rig.peer, F_GETFL);
  if (rig.telnet) WriteAll(rig.peer, linetest::kTelnetAgreed);
  if (port.PortOpen(0, 6) != 0) return "open";
  if (rig.telnet)
    check(Drain(rig.peer, linetest::kTelnetOpening.size()) == linetest::kTelnetOpening,
          "the telnet opening");

  if (rig.tty) {
    termios t{};
    check(tcgetattr(rig.ours, &t) == 0, "tcgetattr while open");
    check(cfgetospeed(&t) == B19200, "speed");
    check((t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & (PARENB | CSTOPB | HUPCL)),
          "8N1 without HUPCL");
    check(!(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST), "raw");
  }
  check(port.PortCarrier(0) > 0, "carrier while up");
  check(port.PortClearToSend(0) != 0, "clear to send");
  check(port.PortGet(0, 0) == kPortNoByte, "nothing yet");
  WriteAll(rig.peer, "k");
  check(port.PortGet(0, 18) == 'k', "a key within the limit");
  const auto start = std::chrono::steady_clock::now();
  check(port.PortGet(0, 2) == kPortNoByte, "timed get without a key");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  check(ms >= 100 && ms < 2000, "two ticks take about 110 ms");
  port.PortPut(0, 'o');
  port.PortPut(0, 'k');
  port.PortFlushTransmit(0);
  check(Drain(rig.peer, 2) == "ok", "output reaches the caller");
  WriteAll(rig.peer, "zz");
  check(Readable(port.PortWaitFd(0), 1000), "typed ahead");
  check(port.PortFlushReceive(0) == 0, "flush");
  check(port.PortGet(0, 0) == kPortNoByte, "flush empties the input");
  check(port.PortClose(0) == 0, "close");

  if (rig.tty) {
    termios t{};
    check(tcgetattr(rig.ours, &t) == 0, "tcgetattr after close");
    check(t.c_cflag == found.c_cflag && t.c_lflag == found.c_lflag && t.c_iflag == found.c_iflag &&
              t.c_oflag == found.c_oflag && cfgetospeed(&t) == cfgetospeed(&found),
          "settings restored");
  }
  check(fcntl(rig.ours >= 0 ? rig.ours : rig.peer, F_GETFL) == flags, "flags as found");

  if (rig.telnet) WriteAll(rig.peer, linetest::kTelnetAgreed);
  if (port.PortOpen(0, 6) != 0) return failed + "reopen";
  rig.hangUp();
  const auto hungUp = std::chrono::steady_clock::now();
  // A dropped DCD leaves the line itself quiet, not closed: only a look at once.
  check(port.PortGet(0, rig.modemLines ? 0 : 18) == kPortNoByte, "no key after the hang-up");
  check(port.PortCarrier(0) == 0, "carrier lost");
  check(std::chrono::steady_clock::now() - hungUp < std::chrono::seconds(2),
        "hang-up seen at once");
  check(port.PortClose(0) == 0, "close after the hang-up");
  return failed;
}

// A pseudo-terminal cooked the way a host might leave it, without the hang-up bit
// (that bit's own handling is checked above).
void MakePty(int& master, int& slave, std::string& name) {
  char buf[256];
  ASSERT_EQ(openpty(&master, &slave, buf, nullptr, nullptr), 0);
  name = buf;
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  t.c_lflag |= ICANON | ECHO;
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
}

TEST(UnixSerialPortKinds, EveryKindOfLineKeepsTheContract) {
  for (const char* kind : {"pty path", "pty fd", "socket fd", "serial line"}) {
    SCOPED_TRACE(kind);
    Rig rig;
    int master = -1, slave = -1, sv[2] = {-1, -1};
    std::string name;
    int bits = TIOCM_CD | TIOCM_CTS | TIOCM_DSR;
    if (std::string(kind) == "socket fd") {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      rig.device = "fd:" + std::to_string(sv[0]);
      rig.peer = sv[1];
      rig.ours = sv[0];
      rig.telnet = true;
      rig.hangUp = [&sv] {
        close(sv[1]);
        sv[1] = -1;
      };
    } else {
      MakePty(master, slave, name);
      if (HasFatalFailure()) return;
      rig.device = std::string(kind) == "pty fd" ? "fd:" + std::to_string(slave) : name;
      rig.peer = master;
      rig.ours = slave;
      rig.tty = true;
      rig.hangUp = [&master] {
        close(master);
        master = -1;
      };
      if (std::string(kind) == "serial line") {
        // A UART's modem lines, with the pty carrying the bytes; the call ends
        // when DCD drops, and the pty stays up.
        rig.modemLines = [&bits](int, int& out) {
          out = bits;
          return 0;
        };
        rig.hangUp = [&bits] { bits &= ~TIOCM_CD; };
      }
    }
    EXPECT_EQ(CheckLine(rig), "");
    for (int fd : {master, slave, sv[0], sv[1]})
      if (fd >= 0) close(fd);
  }
}

TEST(UnixSerialPortKinds, StdioKeepsTheContract) {
  for (const char* kind : {"pty", "socket"}) {
    SCOPED_TRACE(kind);
    int master = -1, slave = -1, sv[2] = {-1, -1};
    std::string name;
    if (std::string(kind) == "pty") {
      MakePty(master, slave, name);
      if (HasFatalFailure()) return;
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      master = sv[1];
      slave = sv[0];
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      dup2(slave, 0);
      dup2(slave, 1);
      Rig rig;
      rig.device = "stdio";
      rig.peer = master;
      rig.ours = 0;
      rig.tty = std::string(kind) == "pty";
      rig.telnet = !rig.tty;
      // The child holds the caller's end alone once the parent has let go of it.
      rig.hangUp = [master] { close(master); };
      const std::string failed = CheckLine(rig);
      WriteAll(report[1], failed);
      _exit(0);
    }
    close(report[1]);
    close(master);
    const std::string failed = Drain(report[0], 1 << 16, 10000);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failed, "");
    close(report[0]);
    close(slave);
  }
}

TEST_F(UnixSerialPortTest, ModemLinesGiveCarrierAndClearToSend) {
  int bits = TIOCM_CD | TIOCM_CTS;
  int result = 0;
  int askedFd = -1;
  port_.SetModemLineSource([&](int fd, int& out) {
    askedFd = fd;
    out = bits;
    return result;
  });
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  EXPECT_EQ(askedFd, port_.PortWaitFd(0));
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "DTR stays up when we end";

  struct Step {
    int bits;
    int carrier, cts;
  };
  const std::vector<Step> steps = {
      {TIOCM_CD | TIOCM_CTS, 1, 1},
      {TIOCM_CD, 1, 0},  // CTS held off
      {TIOCM_CD | TIOCM_CTS, 1, 1},
      {TIOCM_CTS, 0, 1},  // DCD down
      {TIOCM_CD | TIOCM_CTS | TIOCM_RI, 1, 1},
  };
  for (const Step& s : steps) {
    bits = s.bits;
    EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);  // DCD is read again after a read
    EXPECT_EQ(port_.PortCarrier(0), s.carrier) << s.bits;
    // A "send" answer may stand for a few milliseconds; "held off" never does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int cts = port_.PortClearToSend(0);
    while (cts != s.cts && std::chrono::steady_clock::now() < end) {
      usleep(1000);
      cts = port_.PortClearToSend(0);
    }
    EXPECT_EQ(cts, s.cts) << s.bits;
  }
  // CTS coming back is seen by the very next look.
  bits = TIOCM_CD;
  while (port_.PortClearToSend(0) != 0) usleep(1000);
  bits = TIOCM_CD | TIOCM_CTS;
  EXPECT_EQ(port_.PortClearToSend(0), 1);

  // The device goes away: the carrier is gone for good.
  result = -1;
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
  EXPECT_EQ(port_.PortCarrier(0), 0);
  result = 0;
  EXPECT_EQ(port_.PortCarrier(0), 0);
  EXPECT_EQ(port_.PortClose(0), 0);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag, found_.c_cflag & ~static_cast<tcflag_t>(HUPCL));
  EXPECT_EQ(t.c_lflag, found_.c_lflag);

  // A tty without modem lines: carrier until the hang-up, CTS always on.
  result = -1;
  bits = 0;
  ASSERT_EQ(port_.PortOpen(0, 9), 0);
  EXPECT_GT(port_.PortCarrier(0), 0);
  EXPECT_EQ(port_.PortClearToSend(0), 1);
  CloseMaster();
  EXPECT_EQ(port_.PortGet(0, 0), kPortNoByte);
  EXPECT_EQ(port_.PortCarrier(0), 0);
}

}  // namespace
}  // namespace tovrix

namespace tovrix {
namespace {

// A serial line whose modem status the test sets: DCD and CTS as TIOCMGET would
// read them, and (when events are on) a change announced as TIOCMIWAIT would.
class ModemLineWait : public UnixSerialPortTest {
 protected:
  void UseModemLines(bool events) {
    ASSERT_EQ(pipe(change_), 0);
    port_.SetModemLineSource([this](int, int& out) {
      out = bits_.load();
      return 0;
    });
    if (events) {
      port_.SetModemEventSource([this](int, int) {
        pollfd p{change_[0], POLLIN, 0};
        if (poll(&p, 1, -1) < 0) return -1;  // EINTR: the watch is stopping
        char c;
        return read(change_[0], &c, 1) == 1 ? 0 : -1;
      });
    } else {
      // A driver without modem-status events.
      port_.SetModemEventSource([](int, int) {
        errno = ENOTTY;
        return -1;
      });
    }
    ASSERT_EQ(port_.PortOpen(0, 9), 0);
  }
  void TearDown() override {
    port_.PortClose(0);
    for (int fd : change_)
      if (fd >= 0) close(fd);
    UnixSerialPortTest::TearDown();
  }
  void Change(int bits) {
    bits_ = bits;
    ASSERT_EQ(write(change_[1], "c", 1), 1);
  }
  // A wait as the idle loop makes it: on the line and its modem events, no limit
  // of its own but the carrier's.
  int64_t WaitMs(Clock& clock) {
    const auto start = std::chrono::steady_clock::now();
    const int fds[] = {port_.PortWaitFd(0), port_.PortEventFd(0)};
    const int due = port_.PortCarrierDueMs(0);
    clock.WaitForInput(fds, due < 0 ? kWaitForever : static_cast<unsigned>(due));
    return MsSince(start);
  }

  int change_[2] = {-1, -1};
  std::atomic<int> bits_{TIOCM_CD | TIOCM_CTS};
};

TEST_F(ModemLineWait, ADroppedCarrierWakesAWaitThatHasNoLimit) {
  UseModemLines(true);
  auto clock = MakeUnixClock();
  EXPECT_EQ(port_.PortCarrierDueMs(0), -1) << "events need no looks on time";
  ASSERT_GE(port_.PortEventFd(0), 0);
  std::thread drop([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Change(TIOCM_CTS);
  });
  const int64_t ms = WaitMs(*clock);
  drop.join();
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(port_.PortCarrier(0), 0);
}

TEST_F(ModemLineWait, WithoutEventsTheCarrierIsLookedAtFourTimesASecond) {
  UseModemLines(false);
  auto clock = MakeUnixClock();
  // The watch finds out at once that the driver has none.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(port_.PortCarrier(0), 1);
  const int due = port_.PortCarrierDueMs(0);
  EXPECT_GT(due, 200);
  EXPECT_LE(due, UnixSerialPort::kCarrierLookMs);
  bits_ = TIOCM_CTS;  // DCD drops with nothing to say so
  // The idle loop sleeps until the look is due, then looks.
  int looks = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    WaitMs(*clock);
    ++looks;
  } while (port_.PortCarrier(0) > 0 && MsSince(start) < 2000);
  EXPECT_EQ(looks, 1);
  EXPECT_GE(MsSince(start), 150);
  EXPECT_LE(MsSince(start), 400);
}

// The caller floods the line with bytes that complete no key while DCD is down: a
// timed get, which would otherwise read on to its limit, sees the carrier gone at
// its next look-up, 64 KiB on.
TEST_F(ModemLineWait, ADroppedCarrierIsSeenUnderAFlood) {
  UseModemLines(false);
  bits_ = TIOCM_CTS;
  std::atomic<bool> stop{false};
  std::atomic<size_t> sent{0};
  std::thread flood([&] {
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::string chunk;
    while (chunk.size() < 4096) chunk += "\x1b[";
    while (!stop) {
      const ssize_t w = write(master_, chunk.data(), chunk.size());
      if (w > 0) {
        sent += static_cast<size_t>(w);
      } else {
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 10);
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const int got = port_.PortGet(0, 182);  // ten seconds
  const int64_t ms = MsSince(start);
  stop = true;
  flood.join();
  EXPECT_EQ(got, kPortNoByte);
  EXPECT_LT(ms, 5000) << "the get ran on towards its limit";
  EXPECT_GE(sent.load(), size_t{64 * 1024});
  EXPECT_EQ(port_.PortCarrier(0), 0);
}

}  // namespace
}  // namespace tovrix
