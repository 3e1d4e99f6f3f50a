// Why a port did not open, and what an open one is, as the diagnostic log hears it.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "platform/unix/UnixSerialPort.h"

namespace tovrix {
namespace {

// Gives UnixSerialPort a made-up surrounding: variables come from a map, and the two directories
// it searches for UARTs and standard devices are empty ones below dir_. The outcome therefore
// doesn't depend on the serial hardware or the environment of the machine running the test.
class PortOpenFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovrix-portwhy-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/sys").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/dev").c_str(), 0755), 0);
    // An existing file that opens normally but is no line, for the case that must be refused by
    // its type.
    std::ofstream(dir_ + "/plain") << "not a line";
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  // Opens port with these variables; returns what the log got.
  std::vector<std::string> Open(int port, std::map<std::string, std::string> env, int& result,
                                uint16_t base = 0, std::string* line = nullptr) {
    // Kept in a member because the lookup below hands out pointers into these strings, which have
    // to stay valid while the port uses them. A name not in the map gives a null pointer, as
    // getenv does for an unset variable.
    env_ = std::move(env);
    UnixSerialPort p(
        [this](const char* name) -> const char* {
          auto it = env_.find(name);
          return it == env_.end() ? nullptr : it->second.c_str();
        },
        dir_ + "/sys", dir_ + "/dev");
    FakeDiagnosticLog log;
    p.SetDiagnosticLog(&log);
    uint8_t rx[16];
    p.PortSetReceiveBuffer(port, rx, 7);
    // Zero stands for no base given, leaving the port at its default.
    if (base != 0) p.PortSetBase(port, base);
    result = p.PortOpen(port, 5);
    // The description has to be fetched while the port is still open.
    if (line) *line = p.PortLine(port);
    p.PortClose(port);
    // Taken after the close, so an event logged by closing would count as well.
    return log.events;
  }

  std::string dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(PortOpenFailureTest, TheLogGetsTheDeviceAndTheReason) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // A real, open socket, so in the two cases with a misspelt setting the descriptor gives no
  // reason for refusal and the setting alone does.
  const std::string socketFd = "fd:" + std::to_string(sv[0]);
  struct Case {
    const char* what;
    int port;
    std::map<std::string, std::string> env;
    uint16_t base;
    std::vector<std::string> events;
  };
  // Ports count from 0, so port 1 is COM2 and falls back to ttyS1 when its variable is unset. With
  // a base address set and no variable, the UART is looked up by address instead. A rejected
  // setting gives two events, first the setting with the accepted values, then the port that
  // stayed closed because of it.
  const std::vector<Case> cases = {
      {"no such device",
       0,
       {{"TOVRIX_COM1", dir_ + "/missing"}},
       0,
       {"port: COM1 on " + dir_ + "/missing not opened: No such file or directory"}},
      {"a regular file",
       0,
       {{"TOVRIX_COM1", dir_ + "/plain"}},
       0,
       {"port: COM1 on " + dir_ +
        "/plain not opened: not a tty, socket or pipe but a regular file"}},
      {"a device that is no line",
       1,
       {{"TOVRIX_COM2", "/dev/null"}},
       0,
       {"port: COM2 on /dev/null not opened: not a tty, socket or pipe but a character device that "
        "is not a terminal"}},
      {"a descriptor that is not open",
       0,
       {{"TOVRIX_COM1", "fd:987"}},
       0,
       {"port: COM1 on fd:987 not opened: Bad file descriptor"}},
      {"the standard device, no variable",
       1,
       {},
       0,
       {"port: COM2 on " + dir_ +
        "/dev/ttyS1 (TOVRIX_COM2 is not set) not opened: No such file or "
        "directory"}},
      {"nothing at the UART base",
       2,
       {},
       0x2E8,
       {"port: COM3 not opened: no UART at base 0x2E8: no " + dir_ +
        "/sys/ttyS*/port holds that address"}},
      {"a misspelt telnet setting",
       0,
       {{"TOVRIX_COM1", socketFd}, {"TOVRIX_TELNET", "maybe"}},
       0,
       {"setting: TOVRIX_TELNET=\"maybe\" rejected: expected auto, on, passive or off",
        "port: COM1 on " + socketFd + " not opened: TOVRIX_TELNET rejected"}},
      {"a misspelt charset",
       0,
       {{"TOVRIX_COM1", socketFd}, {"TOVRIX_CALLER_CHARSET", "latin1"}},
       0,
       {"setting: TOVRIX_CALLER_CHARSET=\"latin1\" rejected: expected auto, cp437, utf-8 or utf8",
        "port: COM1 on " + socketFd + " not opened: TOVRIX_CALLER_CHARSET rejected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int result = 0;
    // Compares the whole list, so an extra event or a different order fails too.
    EXPECT_EQ(Open(c.port, c.env, result, c.base), c.events);
    EXPECT_NE(result, 0);
  }
  close(sv[0]);
  close(sv[1]);
}

TEST_F(PortOpenFailureTest, AnOpenLineSaysWhatItIs) {
  int sv[2], pfd[2], master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pfd), 0);
  // Fills name with the path of the slave side, which the first case opens like any tty device.
  // The test keeps both ends open until it finishes.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string sock = "fd:" + std::to_string(sv[0]), pipeFd = "fd:" + std::to_string(pfd[0]);
  struct Case {
    std::map<std::string, std::string> env;
    std::string line;
  };
  // A socket gets telnet unless it is switched off, while the pipe case turns it on explicitly.
  // Without a reported terminal type the charset falls back to cp437. UTF-8 in capitals is
  // accepted and reported in lower case. Two cases use the same socket in turn, so closing the
  // port must leave the descriptor itself open.
  const std::vector<Case> cases = {
      {{{"TOVRIX_COM1", name}},
       std::string(name) + " (tty), charset cp437 (no telnet, so no terminal type)"},
      {{{"TOVRIX_COM1", sock}},
       sock + " (socket, telnet), charset cp437 (no terminal type reported)"},
      {{{"TOVRIX_COM1", sock}, {"TOVRIX_TELNET", "off"}, {"TOVRIX_CALLER_CHARSET", "UTF-8"}},
       sock + " (socket), charset utf-8 (TOVRIX_CALLER_CHARSET=utf-8)"},
      {{{"TOVRIX_COM1", pipeFd}, {"TOVRIX_TELNET", "on"}},
       pipeFd + " (pipe, telnet), charset cp437 (no terminal type reported)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts as a failure, so the 0 expected below must really come from PortOpen.
    int result = -1;
    std::string line;
    // A successful open logs nothing; what the line is can be learned only from PortLine.
    EXPECT_EQ(Open(0, c.env, result, 0, &line), std::vector<std::string>{});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(line, c.line);
  }
  for (int fd : {sv[0], sv[1], pfd[0], pfd[1], master, slave}) close(fd);
}

}  // namespace
}  // namespace tovrix
