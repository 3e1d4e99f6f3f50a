// Opening the telnet session when the port opens: the door asks for echo and
// suppress-go-ahead, waits for the client's answers (or a second), and drops what
// came meanwhile, so the first thing the program reads is the caller's.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixSerialPort.h"
#include "tests/unit/LineTestSupport.h"

namespace tovrix {
namespace {

using linetest::Drain;
using linetest::kTelnetAgreed;
using linetest::kTelnetOpening;
using linetest::WriteAll;
using Ms = std::chrono::milliseconds;

const std::string SB = "\xfa", SE = "\xf0";
const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";

// Processor time this thread has used, in milliseconds.
long ThreadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000L;
}

long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count());
}

// What the client does once it has seen the opening: each step after a pause.
struct Step {
  int afterMs;
  std::string bytes;
};

// The port on one end of a socket pair, the scripted client on the other.
struct Visit {
  int sv[2] = {-1, -1};
  linetest::FakeEnv env;
  uint8_t rx[16]{};
  std::unique_ptr<UnixSerialPort> port;
  std::string opening;  // what the client saw before its script began
  long openMs = 0;      // how long PortOpen took
  long openCpuMs = 0;   // and the processor time it used

  Visit() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    env.vars["TOVRIX_COM1"] = "fd:" + std::to_string(sv[0]);
    port = std::make_unique<UnixSerialPort>(env.Lookup());
    port->PortSetReceiveBuffer(0, rx, 7);
  }
  ~Visit() {
    port.reset();
    for (int fd : sv)
      if (fd >= 0) close(fd);
  }
  // Opens the port while the client plays its script; hangUp closes the client's
  // end after the last step.
  int Open(const std::vector<Step>& script, bool hangUp = false) {
    std::thread client([&] {
      opening = Drain(sv[1], kTelnetOpening.size(), 3000);
      for (const Step& s : script) {
        std::this_thread::sleep_for(Ms(s.afterMs));
        WriteAll(sv[1], s.bytes);
      }
      if (hangUp) {
        close(sv[1]);
        sv[1] = -1;
      }
    });
    const auto start = std::chrono::steady_clock::now();
    const long cpu = ThreadCpuMs();
    const int r = port->PortOpen(0, 9);
    openMs = ElapsedMs(start);
    openCpuMs = ThreadCpuMs() - cpu;
    client.join();
    return r;
  }
};

TEST(TelnetOpening, EndsWithTheClientsAnswersAndDropsWhatCameMeanwhile) {
  const std::string split1 = kTelnetAgreed.substr(0, 4), split2 = kTelnetAgreed.substr(4, 3),
                    split3 = kTelnetAgreed.substr(7);
  struct Case {
    const char* what;
    std::vector<Step> script;
    long minMs, maxMs;    // how long the opening takes
    std::string answers;  // what the client gets back before PortOpen returns
  };
  const std::vector<Case> cases = {
      {"agrees to all", {{0, kTelnetAgreed}}, 0, 500, ""},
      {"refuses ECHO",
       {{0, IAC + DONT + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA + IAC + WONT + TTYPE}},
       0,
       500,
       ""},
      {"tells its terminal type when asked",
       {{0, linetest::kTelnetAgreedForced + IAC + WILL + TTYPE},
        {80, IAC + SB + TTYPE + std::string(1, '\0') + "XTERM" + IAC + SE}},
       60,
       900,
       IAC + SB + TTYPE + "\x01" + IAC + SE},
      {"agrees to the type but never tells it",
       {{0, linetest::kTelnetAgreedForced + IAC + WILL + TTYPE}},
       950,
       2500,
       IAC + SB + TTYPE + "\x01" + IAC + SE},
      {"answers nothing", {}, 950, 2500, ""},
      {"answers two of three", {{0, IAC + DO + ECHO_ + IAC + DO + SGA}}, 950, 2500, ""},
      {"answers split across reads", {{0, split1}, {80, split2}, {80, split3}}, 150, 900, ""},
      {"sends its own requests first",
       {{0, IAC + WILL + NAWS + IAC + DO + TTYPE}, {80, kTelnetAgreed}},
       60,
       900,
       IAC + DONT + NAWS + IAC + WONT + TTYPE},
      {"echoes junk and typed keys during the wait",
       {{0, "hello\r\n" + kTelnetOpening}, {50, "\x1b[24;1R" + kTelnetAgreed + "xyz"}},
       30,
       900,
       IAC + DONT + ECHO_ + IAC + WONT + TTYPE},
  };
  for (const Case& c : cases) {
    Visit v;
    ASSERT_EQ(v.Open(c.script), 0) << c.what;
    EXPECT_EQ(v.opening, kTelnetOpening) << c.what;
    EXPECT_GE(v.openMs, c.minMs) << c.what;
    EXPECT_LE(v.openMs, c.maxMs) << c.what;
    EXPECT_LT(v.openCpuMs, 100) << c.what << ": the wait sleeps";
    // Answers to the client's own requests went out during the wait.
    EXPECT_EQ(Drain(v.sv[1], c.answers.size(), 300), c.answers) << c.what;
    EXPECT_GT(v.port->PortCarrier(0), 0) << c.what;
    // Nothing the client sent during the opening is a key; what it sends now is.
    EXPECT_EQ(v.port->PortGet(0, 0), kPortNoByte) << c.what;
    WriteAll(v.sv[1], "k");
    EXPECT_EQ(v.port->PortGet(0, 18), 'k') << c.what;
    // What the program sends now is the only thing on the wire.
    v.port->PortPut(0, '!');
    v.port->PortFlushTransmit(0);
    EXPECT_EQ(Drain(v.sv[1], 8, 200), "!") << c.what;
  }
}

TEST(TelnetOpening, ACallerWhoHangsUpEndsTheWaitAsLostCarrier) {
  for (const int afterMs : {0, 150}) {
    Visit v;
    ASSERT_EQ(v.Open({{afterMs, "x"}}, true), 0) << afterMs;
    EXPECT_LT(v.openMs, afterMs + 500) << afterMs;
    EXPECT_EQ(v.port->PortCarrier(0), 0) << afterMs;
  }
}

TEST(TelnetOpening, PassiveAndOffSendNothingBeforeTheProgramDoes) {
  for (const char* mode : {"passive", "off"}) {
    Visit v;
    v.env.vars["TOVRIX_TELNET"] = mode;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(v.port->PortOpen(0, 9), 0) << mode;
    EXPECT_LT(ElapsedMs(start), 200) << mode;
    v.port->PortPut(0, 'A');
    v.port->PortFlushTransmit(0);
    EXPECT_EQ(Drain(v.sv[1], 16, 200), "A") << mode;
  }
}

// A hang-up or termination request is process-wide and cannot be taken back, so
// this runs in a child.
TEST(TelnetOpening, AHangUpRequestEndsTheWaitAtOnce) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallHangUpHandler();
    int code = 0;
    {
      Visit v;
      std::thread sender([] {
        std::this_thread::sleep_for(Ms(150));
        kill(getpid(), SIGHUP);
      });
      const auto start = std::chrono::steady_clock::now();
      if (v.port->PortOpen(0, 9) != 0) code = 1;
      const long during = ElapsedMs(start);
      sender.join();
      if (during < 100 || during > 600) code = 2;
      // An opening that starts after the request does not wait at all.
      Visit later;
      const auto again = std::chrono::steady_clock::now();
      if (later.port->PortOpen(0, 9) != 0) code = 3;
      if (ElapsedMs(again) > 100) code = 4;
      if (Drain(later.sv[1], kTelnetOpening.size(), 500) != kTelnetOpening) code = 5;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 open, 2 wait not cut short, 3-5 later opening";
}

}  // namespace
}  // namespace tovrix
