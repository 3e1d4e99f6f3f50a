// The caller on a socket, as boards hand doors their callers: telnet on the wire,
// the caller's character set, and the connection as the carrier.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/unix/UnixSerialPort.h"
#include "tests/unit/LineTestSupport.h"

namespace tovrix {
namespace {

using linetest::Drain;
using linetest::Readable;
using linetest::WriteAll;

const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";

class SocketPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    UseFd(sv_[0]);
  }
  void TearDown() override {
    port_.reset();
    for (int fd : sv_)
      if (fd >= 0) close(fd);
  }
  void UseFd(int fd) {
    env_.vars["TOVRIX_COM1"] = "fd:" + std::to_string(fd);
    onSocket_ = fd == sv_[0];
  }
  // Opens the port; where it opens the telnet session the client has its
  // agreement ready, and the opening is taken off the wire.
  int Open(const std::string& telnet = "", const std::string& charset = "") {
    port_.reset();
    env_.vars.erase("TOVRIX_TELNET");
    env_.vars.erase("TOVRIX_CALLER_CHARSET");
    if (!telnet.empty()) env_.vars["TOVRIX_TELNET"] = telnet;
    if (!charset.empty()) env_.vars["TOVRIX_CALLER_CHARSET"] = charset;
    port_ = std::make_unique<UnixSerialPort>(env_.Lookup());
    port_->PortSetReceiveBuffer(0, rx_, 7);
    std::string mode = telnet;
    for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool opens = onSocket_ && (mode.empty() || mode == "auto" || mode == "on");
    // A forced charset needs no terminal type, so none is asked for.
    std::string forced = charset;
    for (char& c : forced) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool asks = forced.empty() || forced == "auto";
    const std::string& opening = asks ? linetest::kTelnetOpening : linetest::kTelnetOpeningForced;
    if (opens) WriteAll(sv_[1], asks ? linetest::kTelnetAgreed : linetest::kTelnetAgreedForced);
    const int r = port_->PortOpen(0, 9);
    if (r == 0 && opens) {
      EXPECT_EQ(Drain(sv_[1], opening.size()), opening);
    }
    return r;
  }
  // Every key waiting now.
  std::string Keys() {
    std::string keys;
    for (int k; (k = port_->PortGet(0, 0)) >= 0;) keys.push_back(static_cast<char>(k));
    return keys;
  }
  void Put(const std::string& bytes) {
    for (unsigned char c : bytes) port_->PortPut(0, c);
  }
  // What reached the other end after a flush: exactly `want` bytes and no more.
  std::string Wire(size_t want) {
    port_->PortFlushTransmit(0);
    std::string got = Drain(sv_[1], want);
    // A socket pair delivers at once: whatever was sent is there by now.
    if (Readable(sv_[1])) got += Drain(sv_[1], 1 << 20, 100);
    return got;
  }
  void HangUpPeer() {
    close(sv_[1]);
    sv_[1] = -1;
  }

  int sv_[2] = {-1, -1};
  bool onSocket_ = true;
  linetest::FakeEnv env_;
  uint8_t rx_[1024]{};
  std::unique_ptr<UnixSerialPort> port_;
};

TEST_F(SocketPortTest, OutputOnTheWireFollowsTheSettings) {
  const std::string screen = "A\xff\r\n\xc4\x9b\x1b[0m\x07";
  const std::string doubled = "A\xff\xff\r\n\xc4\x9b\x1b[0m\x07";
  const std::string utf8 = "A\u00a0\r\n─ø\x1b[0m\x07";
  struct Case {
    std::string telnet, charset, wire;
  };
  const std::vector<Case> cases = {
      {"", "", doubled},   {"auto", "cp437", doubled}, {"ON", "", doubled},
      {"off", "", screen}, {"", "utf-8", utf8},        {"Off", "UTF8", utf8},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.telnet, c.charset), 0) << c.telnet << "/" << c.charset;
    Put(screen);
    EXPECT_EQ(Wire(c.wire.size()), c.wire) << c.telnet << "/" << c.charset;
  }
}

// The charset by default follows the terminal type the client reports in the
// opening: the host's rule byte 0xC4 reaches a UTF-8 terminal as "─", a BBS
// terminal (and every other) as itself.
TEST_F(SocketPortTest, TheReportedTerminalTypeChoosesTheCharset) {
  const std::string rule = "\xc4", glyph = "\xe2\x94\x80";
  auto told = [](const std::string& type) {
    return linetest::kTelnetAgreedForced + IAC + WILL + TTYPE + IAC + SB + TTYPE +
           std::string(1, '\0') + type + IAC + SE;
  };
  const std::string askType = IAC + SB + TTYPE + "\x01" + IAC + SE;
  struct Case {
    const char* what;
    std::string telnet, charset, client;
    std::string opening, wire, reason;
  };
  const std::vector<Case> cases = {
      {"xterm", "", "", told("XTERM-256COLOR"), linetest::kTelnetOpening + askType, glyph,
       "utf-8 (terminal type XTERM-256COLOR)"},
      {"screen", "", "auto", told("SCREEN"), linetest::kTelnetOpening + askType, glyph,
       "utf-8 (terminal type SCREEN)"},
      {"tmux", "on", "", told("tmux-256color"), linetest::kTelnetOpening + askType, glyph,
       "utf-8 (terminal type tmux-256color)"},
      {"a BBS terminal", "", "", told("SyncTERM"), linetest::kTelnetOpening + askType, rule,
       "cp437 (terminal type SyncTERM, a BBS terminal)"},
      {"vt100", "", "", told("VT100"), linetest::kTelnetOpening + askType, rule,
       "cp437 (terminal type VT100, not known as UTF-8)"},
      {"a name that is no name", "", "", told("xterm\x01"), linetest::kTelnetOpening + askType,
       rule, "cp437 (no terminal type reported)"},
      {"a client that will not tell", "", "", linetest::kTelnetAgreed, linetest::kTelnetOpening,
       rule, "cp437 (no terminal type reported)"},
      // Forced, the type is not asked for; an offer of one is refused as ever.
      {"forced cp437", "", "cp437", linetest::kTelnetAgreedForced + IAC + WILL + TTYPE,
       linetest::kTelnetOpeningForced + IAC + DONT + TTYPE, rule,
       "cp437 (TOVRIX_CALLER_CHARSET=cp437)"},
      {"forced utf-8", "", "utf-8", linetest::kTelnetAgreedForced, linetest::kTelnetOpeningForced,
       glyph, "utf-8 (TOVRIX_CALLER_CHARSET=utf-8)"},
      // Passive sends nothing first, so it asks for nothing.
      {"passive", "passive", "", "", "", rule,
       "cp437 (TOVRIX_TELNET=passive asks for no terminal type)"},
      {"raw socket", "off", "", "", "", rule, "cp437 (no telnet, so no terminal type)"},
  };
  for (const Case& c : cases) {
    port_.reset();
    env_.vars.erase("TOVRIX_TELNET");
    env_.vars.erase("TOVRIX_CALLER_CHARSET");
    if (!c.telnet.empty()) env_.vars["TOVRIX_TELNET"] = c.telnet;
    if (!c.charset.empty()) env_.vars["TOVRIX_CALLER_CHARSET"] = c.charset;
    port_ = std::make_unique<UnixSerialPort>(env_.Lookup());
    port_->PortSetReceiveBuffer(0, rx_, 7);
    WriteAll(sv_[1], c.client);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(port_->PortOpen(0, 9), 0) << c.what;
    // Every answer was there: the opening did not wait out its second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << c.what;
    EXPECT_EQ(Drain(sv_[1], c.opening.size()), c.opening) << c.what;
    EXPECT_EQ(port_->PortLine(0), "fd:" + std::to_string(sv_[0]) + " (socket" +
                                      (c.telnet == "off" ? "" : ", telnet") + "), charset " +
                                      c.reason)
        << c.what;
    Put(rule);
    EXPECT_EQ(Wire(c.wire.size()), c.wire) << c.what;
  }
}

TEST_F(SocketPortTest, KeysComeThroughWhereverTheReadsSplit) {
  const std::string stream = "a" + IAC + DO + ECHO_ + "b" + IAC + SB + NAWS +
                             std::string("\0\x50\0\x18", 4) + IAC + SE + "c" + IAC + IAC + "\r" +
                             std::string(1, '\0') + "d\r\n" + IAC + WILL + TTYPE + IAC + NOP +
                             "\xc3\xb8"
                             "e";
  // After the opening the caller's DO ECHO asks for what is in force already.
  const std::string answers = IAC + DONT + TTYPE;
  const std::string passiveAnswers = IAC + WILL + ECHO_ + IAC + DONT + TTYPE;
  struct Case {
    std::string telnet, charset, keys, answers;
  };
  const std::vector<Case> cases = {
      {"", "",
       "abc\xff\rd\r\xc3\xb8"
       "e",
       answers},
      {"passive", "",
       "abc\xff\rd\r\xc3\xb8"
       "e",
       passiveAnswers},
      // 0xFF is no UTF-8 key; the two bytes of the o-slash are one.
      {"", "utf-8",
       "abc\rd\r\x9b"
       "e",
       answers},
      {"off", "", stream, ""},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      ASSERT_EQ(Open(c.telnet, c.charset), 0);
      WriteAll(sv_[1], stream.substr(0, cut));
      std::string keys = Keys();
      WriteAll(sv_[1], stream.substr(cut));
      keys += Keys();
      EXPECT_EQ(keys, c.keys) << c.telnet << "/" << c.charset << " cut at " << cut;
      EXPECT_EQ(Wire(c.answers.size()), c.answers)
          << c.telnet << "/" << c.charset << " cut at " << cut;
    }
  }
}

TEST_F(SocketPortTest, KeySequencesAreReadAfterTelnetAndTheCharacterSet) {
  // Telnet commands inside key sequences, a UTF-8 letter, Enter as CR NUL.
  const std::string stream =
      "a\x1b[" + IAC + NOP + "1~\x1b[3" + IAC + DO + ECHO_ + "~\x7f\xc3\xb8\x1bO" + IAC + SB +
      NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "A\r" + std::string(1, '\0');
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    ASSERT_EQ(Open("passive", "utf-8"), 0);
    WriteAll(sv_[1], stream.substr(0, cut));
    std::string keys = Keys();
    WriteAll(sv_[1], stream.substr(cut));
    keys += Keys();
    EXPECT_EQ(keys, "a\x1b[H\b\x9b\x1b[A\r") << "cut at " << cut;
    EXPECT_EQ(Wire(3), IAC + WILL + ECHO_) << "cut at " << cut;
  }
}

TEST_F(SocketPortTest, AnswersGoOutInOrderAndBeforeAWait) {
  ASSERT_EQ(Open("passive"), 0);
  Put("X");
  WriteAll(sv_[1], IAC + DO + ECHO_);
  EXPECT_EQ(port_->PortGet(0, 0), kPortNoByte);
  Put("Y");
  EXPECT_EQ(Wire(5), "X" + IAC + WILL + ECHO_ + "Y");

  // A request that arrives during a timed wait is answered within it.
  WriteAll(sv_[1], IAC + DO + SGA);
  EXPECT_EQ(port_->PortGet(0, 2), kPortNoByte);
  EXPECT_EQ(Drain(sv_[1], 3, 500), IAC + WILL + SGA);
  WriteAll(sv_[1], IAC + WILL + NAWS + "k");
  EXPECT_EQ(port_->PortGet(0, 18), 'k');
  EXPECT_EQ(Wire(3), IAC + DONT + NAWS);
}

TEST_F(SocketPortTest, FlushingInputKeepsTheProtocolInStep) {
  ASSERT_EQ(Open("passive"), 0);
  // Keys, a request, and a command cut after its IAC.
  WriteAll(sv_[1], "abc" + IAC + DO + ECHO_ + "d" + IAC);
  ASSERT_TRUE(Readable(sv_[0], 1000));
  EXPECT_EQ(port_->PortFlushReceive(0), 0);
  EXPECT_EQ(Keys(), "");
  WriteAll(sv_[1], WILL + NAWS + "x");
  EXPECT_EQ(Keys(), "x");
  EXPECT_EQ(Wire(6), IAC + WILL + ECHO_ + IAC + DONT + NAWS);
}

TEST_F(SocketPortTest, LongOutputExpandsWithoutLossOrReordering) {
  struct Case {
    std::string telnet, charset;
    std::string (*expand)(unsigned char);
  };
  const std::vector<Case> cases = {
      {"", "utf-8",
       [](unsigned char b) {
         return b == 0xC4   ? std::string("─")
                : b == 0x9B ? std::string("ø")
                            : std::string(1, static_cast<char>(b));
       }},
      {"", "",
       [](unsigned char b) {
         return b == 0xFF ? std::string("\xff\xff") : std::string(1, static_cast<char>(b));
       }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.telnet, c.charset), 0);
    std::string want;
    const uint64_t before = port_->WriteCalls();
    for (int i = 0; i < 3000; ++i) {
      const unsigned char b = i % 3 == 0   ? 0xC4
                              : i % 3 == 1 ? 0xFF
                                           : static_cast<unsigned char>('a' + i % 26);
      const unsigned char sent = c.charset.empty() ? b : (b == 0xFF ? 0x9B : b);
      port_->PortPut(0, sent);
      want += c.expand(sent);
    }
    port_->PortFlushTransmit(0);
    // Each write carries a full buffer.
    EXPECT_LE(port_->WriteCalls() - before, want.size() / UnixSerialPort::kTransmitBufferSize + 1);
    EXPECT_EQ(Drain(sv_[1], want.size()), want) << c.charset;
  }
}

TEST_F(SocketPortTest, MisspeltSettingsFailTheOpen) {
  struct Case {
    std::string telnet, charset;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"auto", "cp437", true}, {"AUTO", "utf8", true},     {"on", "UTF-8", true}, {"OFF", "", true},
      {"passive", "", true},   {"Passive", "utf-8", true}, {"yes", "", false},    {"1", "", false},
      {"", "latin1", false},   {"", "utf16", false},       {"passiv", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.telnet, c.charset) == 0, c.opens) << c.telnet << "/" << c.charset;
    EXPECT_EQ(port_->PortCarrier(0) >= 0, c.opens) << c.telnet << "/" << c.charset;
  }
  EXPECT_EQ(fcntl(sv_[0], F_GETFD), 0) << "a failed open leaves the descriptor alone";
}

TEST_F(SocketPortTest, PseudoTerminalSpeaksTelnetOnlyWhenTold) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UseFd(slave);
  struct Case {
    std::string telnet, keys, wire;
  };
  const std::vector<Case> cases = {
      {"",
       "\xff\xff"
       "a",
       "\xff"},
      {"on",
       "\xff"
       "a",
       "\xff\xff"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.telnet), 0) << c.telnet;
    // Told to speak telnet, the line opens the session too (nobody answers here).
    if (c.telnet == "on") {
      EXPECT_EQ(Drain(master, linetest::kTelnetOpening.size()), linetest::kTelnetOpening);
    }
    WriteAll(master,
             "\xff\xff"
             "a");
    ASSERT_TRUE(Readable(slave, 1000));
    std::string keys;
    for (int k; keys.size() < c.keys.size() && (k = port_->PortGet(0, 18)) >= 0;)
      keys.push_back(static_cast<char>(k));
    EXPECT_EQ(keys, c.keys) << c.telnet;
    port_->PortPut(0, 0xFF);
    port_->PortFlushTransmit(0);
    EXPECT_EQ(Drain(master, c.wire.size()), c.wire) << c.telnet;
  }
  port_.reset();
  close(master);
  close(slave);
}

TEST(SocketPortHangUp, EveryWayTheConnectionEndsDropsTheCarrier) {
  struct Case {
    const char* what;
    bool tcp;
    bool closesPeer;
    void (*hangUp)(int peer);
  };
  const std::vector<Case> cases = {
      {"unix close", false, true, [](int peer) { close(peer); }},
      {"unix half close", false, true,
       [](int peer) {
         shutdown(peer, SHUT_WR);
         close(peer);
       }},
      {"tcp close", true, true, [](int peer) { close(peer); }},
      {"tcp half close", true, false, [](int peer) { shutdown(peer, SHUT_WR); }},
      {"tcp reset", true, true,
       [](int peer) {
         linger l{1, 0};
         setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
         close(peer);
       }},
  };
  for (const Case& c : cases) {
    int ours = -1, peer = -1;
    if (c.tcp) {
      ASSERT_TRUE(linetest::TcpPair(ours, peer)) << c.what;
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      ours = sv[0];
      peer = sv[1];
    }
    linetest::FakeEnv env;
    env.vars["TOVRIX_COM1"] = "fd:" + std::to_string(ours);
    UnixSerialPort port(env.Lookup());
    uint8_t rx[16];
    port.PortSetReceiveBuffer(0, rx, 7);
    WriteAll(peer, linetest::kTelnetAgreed);
    ASSERT_EQ(port.PortOpen(0, 9), 0) << c.what;
    EXPECT_GT(port.PortCarrier(0), 0) << c.what;
    const auto start = std::chrono::steady_clock::now();
    c.hangUp(peer);
    // The loop looks for keys, then at the carrier; output after the end neither
    // kills us with SIGPIPE nor hangs.
    EXPECT_EQ(port.PortGet(0, 18), kPortNoByte) << c.what;
    for (int i = 0; i < 3000; ++i) port.PortPut(0, 'x');
    port.PortFlushTransmit(0);
    EXPECT_EQ(port.PortCarrier(0), 0) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.what;
    EXPECT_EQ(port.PortClose(0), 0) << c.what;
    close(ours);
    if (!c.closesPeer) close(peer);
  }
}

// What a socket's keepalive settings are now.
struct KeepAlive {
  int on = -1, idle = -1, interval = -1, count = -1;
  unsigned userTimeoutMs = 0;
  int noDelay = -1;
  bool operator==(const KeepAlive&) const = default;
};

KeepAlive KeepAliveOf(int fd) {
  KeepAlive k;
  socklen_t len = sizeof(int);
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &len);
  if (getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idle, &len) != 0) return k;  // not TCP
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.interval, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.count, &len);
  len = sizeof k.userTimeoutMs;
  getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &k.userTimeoutMs, &len);
  len = sizeof k.noDelay;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &k.noDelay, &len);
  return k;
}

// A caller who vanishes without closing must not hold the node: on TCP the kernel
// probes a silent line and gives up on one that does not answer, within about two
// minutes. Other lines are left as they are.
TEST(SocketPortKeepAlive, TcpLinesAreWatchedForADeadPeer) {
  struct Case {
    const char* what;
    int family;
    const char* telnet;
  };
  const std::vector<Case> cases = {{"tcp, telnet", AF_INET, nullptr},
                                   {"tcp, raw", AF_INET, "off"},
                                   {"tcp over IPv6", AF_INET6, nullptr},
                                   {"unix socket", AF_UNIX, nullptr}};
  for (const Case& c : cases) {
    const bool tcp = c.family != AF_UNIX;
    int ours = -1, peer = -1;
    if (tcp) {
      ASSERT_TRUE(linetest::TcpPair(ours, peer, 0, c.family)) << c.what;
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      ours = sv[0];
      peer = sv[1];
    }
    const KeepAlive found = KeepAliveOf(ours);
    EXPECT_EQ(found.on, 0) << c.what;
    linetest::FakeEnv env;
    env.vars["TOVRIX_COM1"] = "fd:" + std::to_string(ours);
    if (c.telnet) env.vars["TOVRIX_TELNET"] = c.telnet;
    UnixSerialPort port(env.Lookup());
    uint8_t rx[16];
    port.PortSetReceiveBuffer(0, rx, 7);
    if (!c.telnet) WriteAll(peer, linetest::kTelnetAgreed);
    ASSERT_EQ(port.PortOpen(0, 9), 0) << c.what;
    const KeepAlive open = KeepAliveOf(ours);
    if (tcp) {
      EXPECT_EQ(open.on, 1) << c.what;
      // Silence is noticed after the idle time and the unanswered probes; data
      // left unacknowledged after the user timeout. Both about two minutes.
      const int silentS = open.idle + open.interval * open.count;
      EXPECT_GE(silentS, 90) << c.what;
      EXPECT_LE(silentS, 150) << c.what;
      EXPECT_GE(open.count, 3) << c.what << ": a lost probe or two is no hang-up";
      EXPECT_GE(open.userTimeoutMs, 90u * 1000) << c.what;
      EXPECT_LE(open.userTimeoutMs, 150u * 1000) << c.what;
      // The port gathers its output itself; Nagle would hold its last write back.
      EXPECT_EQ(found.noDelay, 0) << c.what;
      EXPECT_EQ(open.noDelay, 1) << c.what;
    } else {
      EXPECT_EQ(open, found) << c.what;
    }
    // The socket is the board's again afterwards, as it was.
    EXPECT_EQ(port.PortClose(0), 0);
    EXPECT_EQ(KeepAliveOf(ours), found) << c.what;
    close(ours);
    close(peer);
  }
}

TEST(SocketPortKeepAlive, OnAStdioSocketToo) {
  int ours = -1, peer = -1;
  ASSERT_TRUE(linetest::TcpPair(ours, peer));
  const pid_t child = linetest::StdioPortChild(
      ours, [](UnixSerialPort&) { return KeepAliveOf(0).on == 1 && KeepAliveOf(1).on == 1; },
      "off");
  ASSERT_GE(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ours);
  close(peer);
}

// When the kernel gives up on a connection (the keepalive probes or the user
// timeout, here shortened so the test need not wait two minutes), the line fails
// with ETIMEDOUT: that is a lost carrier, not an error and not a hang.
TEST(SocketPortKeepAlive, AConnectionTheKernelGivesUpOnIsLostCarrier) {
  int ours = -1, peer = -1;
  ASSERT_TRUE(linetest::TcpPair(ours, peer, 4096));
  linetest::FakeEnv env;
  env.vars["TOVRIX_COM1"] = "fd:" + std::to_string(ours);
  env.vars["TOVRIX_TELNET"] = "off";
  UnixSerialPort port(env.Lookup());
  uint8_t rx[16];
  port.PortSetReceiveBuffer(0, rx, 7);
  ASSERT_EQ(port.PortOpen(0, 9), 0);
  const unsigned shortTimeoutMs = 300;
  ASSERT_EQ(setsockopt(ours, IPPROTO_TCP, TCP_USER_TIMEOUT, &shortTimeoutMs, sizeof shortTimeoutMs),
            0);
  // The caller stops reading: the window closes and the kernel's probes of it go
  // unanswered by the program on the other side until the timeout.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < (64 << 20) && port.PortCarrier(0) != 0; ++i) port.PortPut(0, 'x');
  port.PortFlushTransmit(0);
  EXPECT_EQ(port.PortCarrier(0), 0);
  EXPECT_EQ(port.PortGet(0, 18), kPortNoByte);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  int error = 0;
  socklen_t len = sizeof error;
  getsockopt(ours, SOL_SOCKET, SO_ERROR, &error, &len);
  EXPECT_EQ(port.PortClose(0), 0);
  close(ours);
  close(peer);
}

TEST(SocketPortStdio, TelnetOnAStdioSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const pid_t child = linetest::StdioPortChild(sv[0], [](UnixSerialPort& port) {
    port.PortPut(0, '>');  // the session is open
    const int b = port.PortGet(0, 91);
    port.PortPut(0, 0xFF);
    port.PortPut(0, static_cast<uint8_t>(b));
    return b == 'a';
  });
  ASSERT_GE(child, 0);
  EXPECT_EQ(Drain(sv[1], linetest::kTelnetOpening.size()), linetest::kTelnetOpening);
  WriteAll(sv[1], IAC + WILL + NAWS + linetest::kTelnetAgreed);
  EXPECT_EQ(Drain(sv[1], 4), IAC + DONT + NAWS + ">");
  WriteAll(sv[1], "a");
  EXPECT_EQ(Drain(sv[1], 3),
            "\xff\xff"
            "a");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
}  // namespace tovrix

namespace tovrix {
namespace {

// The socket is the host's as much as ours: a door that crashes must not leave the
// host's side of it non-blocking, or the host's next read fails with EAGAIN.
TEST(SocketPortCrash, ACrashPutsTheInheritedDescriptorsFlagsBack) {
  for (int sig : {SIGABRT, SIGSEGV, SIGQUIT}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      const std::string device = "fd:" + std::to_string(sv[0]);
      UnixSerialPort port([&device](const char* n) -> const char* {
        return std::string(n) == "TOVRIX_COM1" ? device.c_str() : nullptr;
      });
      uint8_t rx[16];
      port.PortSetReceiveBuffer(0, rx, 7);
      linetest::WriteAll(sv[1], linetest::kTelnetAgreed);
      if (port.PortOpen(0, 9) != 0) _exit(1);
      if ((fcntl(sv[0], F_GETFL) & O_NONBLOCK) == 0) _exit(2);  // open made it non-blocking
      raise(sig);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0) << "signal " << sig;
    close(sv[0]);
    close(sv[1]);
  }
}

}  // namespace
}  // namespace tovrix
