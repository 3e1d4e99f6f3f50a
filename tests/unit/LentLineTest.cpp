// A caller's line lent to the door (TOVRIX_COM1=line:SOCKET), against a fake
// lender on a real Unix socket: what the door makes of every answer, the bytes
// and the telnet state it takes over, and what it gives back.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "platform/line/TelnetFilter.h"
#include "platform/unix/LoanSocket.h"
#include "platform/unix/UnixSerialPort.h"
#include "tests/unit/LineTestSupport.h"

namespace tovrix {
namespace {

using linetest::Drain;
using linetest::ScratchDir;
using linetest::WriteAll;

// Waits up to ms for fd to be readable; true when it is.
bool WaitReadable(int fd, int ms = 5000) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// A lender that takes one connection, waits for its ask, answers as told and
// then keeps the connection until the door closes it, noting a Return.
class FakeLender {
 public:
  using Answer = std::function<void(LoanConnection&)>;

  FakeLender(const std::string& path, Answer answer) {
    std::string error;
    listen_ = ListenForLoans(path, error);
    EXPECT_GE(listen_, 0) << error;
    thread_ = std::thread([this, answer] { Serve(answer); });
  }
  ~FakeLender() {
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }
  // Waits for the door to have closed its connection.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }

  bool asked = false;
  std::optional<loan::Return> returned;

 private:
  void Serve(const Answer& answer) {
    if (!WaitReadable(listen_)) return;
    LoanConnection c(AcceptLoan(listen_));
    loan::Message m;
    std::string error;
    for (;;) {
      const LoanConnection::Got got = c.Receive(m, error);
      if (got == LoanConnection::Got::Message) break;
      if (got != LoanConnection::Got::Nothing || !WaitReadable(c.Fd())) return;
    }
    asked = std::holds_alternative<loan::Ask>(m);
    answer(c);
    if (c.Fd() < 0) return;
    for (;;) {
      const LoanConnection::Got got = c.Receive(m, error);
      if (got == LoanConnection::Got::Message) {
        if (const auto* r = std::get_if<loan::Return>(&m)) returned = *r;
      } else if (got != LoanConnection::Got::Nothing || !WaitReadable(c.Fd())) {
        return;
      }
    }
  }

  int listen_ = -1;
  std::thread thread_;
};

loan::Grant GrantOf(loan::LineKind kind, const std::string& pending = "", bool telnet = false) {
  loan::Grant g;
  g.Kind = kind;
  g.Telnet = telnet;
  g.Pending.assign(pending.begin(), pending.end());
  g.Line = "stdio (socket)";
  return g;
}

void SendRaw(LoanConnection& c, const std::vector<uint8_t>& bytes) {
  WriteAll(c.Fd(), std::string(bytes.begin(), bytes.end()));
}

class LentLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller_), 0);
    socketPath_ = dir_ / "line";
    env_.vars["TOVRIX_COM1"] = "line:" + socketPath_;
  }
  void TearDown() override {
    port_.reset();
    for (int fd : caller_) close(fd);
  }
  int Open() {
    port_ = std::make_unique<UnixSerialPort>(env_.Lookup());
    port_->SetDiagnosticLog(&log_);
    port_->PortSetReceiveBuffer(0, rx_, 7);
    return port_->PortOpen(0, 9);
  }
  std::string Keys() {
    std::string keys;
    for (int k; (k = port_->PortGet(0, 0)) >= 0;) keys.push_back(static_cast<char>(k));
    return keys;
  }
  std::string PortLog() const {
    const auto ports = log_.Of("port");
    return ports.empty() ? "" : ports.back();
  }

  ScratchDir dir_;
  std::string socketPath_;
  linetest::FakeEnv env_;
  int caller_[2] = {-1, -1};  // [0] is lent, [1] is the caller's own end
  uint8_t rx_[1024] = {};
  FakeDiagnosticLog log_;
  std::unique_ptr<UnixSerialPort> port_;
};

TEST_F(LentLineTest, EveryAnswerButAGoodGrantLeavesThePortClosedWithTheReason) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const int lent = caller_[0], pipeRead = pipeEnds[0];
  struct Case {
    const char* what;
    FakeLender::Answer answer;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"a second borrower's refusal",
       [](LoanConnection& c) {
         std::string e;
         c.Send(loan::Refusal{"the line is lent to pid 12 already"}, {}, e);
       },
       "not opened: tovrix-line refused the loan: the line is lent to pid 12 already"},
      {"a grant with no descriptor",
       [](LoanConnection& c) {
         std::string e;
         c.Send(GrantOf(loan::LineKind::Socket), {}, e);
       },
       "not opened: the grant of a socket carried no descriptor, not 1"},
      {"a pipe pair with one descriptor",
       [lent](LoanConnection& c) {
         std::string e;
         c.Send(GrantOf(loan::LineKind::PipePair), std::vector<int>{lent}, e);
       },
       "the grant of a pipe pair carried 1 descriptors, not 2"},
      {"a terminal that is a pipe",
       [pipeRead](LoanConnection& c) {
         std::string e;
         c.Send(GrantOf(loan::LineKind::Terminal), std::vector<int>{pipeRead}, e);
       },
       "the descriptor granted is not the terminal the grant says"},
      {"a malformed grant",
       [](LoanConnection& c) {
         SendRaw(c, {'T', 'X', 'L', 'N', 2, 1, 1, 0, 9});
       },
       "not opened: a malformed grant: the body ends inside the descriptor count"},
      {"an answer that is no grant",
       [](LoanConnection& c) {
         std::string e;
         c.Send(loan::Ask{}, {}, e);
       },
       "answered with something other than a grant or a refusal"},
      {"a lender that closes without a word", [](LoanConnection& c) { close(c.Release()); },
       "not opened: tovrix-line closed the connection without an answer"},
      {"a lender that closes inside its grant",
       [](LoanConnection& c) {
         std::vector<uint8_t> half = loan::Encode(GrantOf(loan::LineKind::Socket));
         half.resize(half.size() / 2);
         SendRaw(c, half);
         close(c.Release());
       },
       "closed the connection without an answer (the connection closed inside a message)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(socketPath_);
    FakeLender lender(socketPath_, c.answer);
    EXPECT_EQ(Open(), -1);
    lender.Finish();
    EXPECT_TRUE(lender.asked);
    EXPECT_NE(PortLog().find("port: COM1 on line:" + socketPath_), std::string::npos) << PortLog();
    EXPECT_NE(PortLog().find(c.logged), std::string::npos) << PortLog();
    EXPECT_EQ(port_->PortCarrier(0), kPortNotOpen);
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  // Descriptors the door got and did not keep are closed: only ours are left.
  EXPECT_EQ(fcntl(lent, F_GETFD), FD_CLOEXEC);
}

TEST_F(LentLineTest, NobodyLendingIsAPortThatDoesNotOpen) {
  EXPECT_EQ(Open(), -1);
  EXPECT_NE(PortLog().find("no tovrix-line at " + socketPath_ + ": No such file or directory"),
            std::string::npos)
      << PortLog();
}

TEST_F(LentLineTest, TheBytesNotYetRelayedAreTheFirstKeys) {
  const int lent = caller_[0];
  FakeLender lender(socketPath_, [lent](LoanConnection& c) {
    std::string e;
    c.Send(GrantOf(loan::LineKind::Socket, "ab"), std::vector<int>{lent}, e);
  });
  ASSERT_EQ(Open(), 0) << PortLog();
  WriteAll(caller_[1], "c");
  ASSERT_TRUE(WaitReadable(lent));
  EXPECT_EQ(Keys(), "abc");
  // Nothing of the door's own opening (which would have gone out before the open
  // returned): the line's owner had settled the session.
  EXPECT_FALSE(linetest::Readable(caller_[1]));
  EXPECT_NE(port_->PortLine(0).find("lent by tovrix-line: stdio (socket)"), std::string::npos)
      << port_->PortLine(0);
  port_->PortClose(0);
}

// A session as the lender has it after the bytes given: opened and agreed to (echo
// and suppress-go-ahead on), or not, then fed.
std::vector<uint8_t> SessionAfter(const std::string& bytes, bool opened = true,
                                  TelnetOptions accept = {}) {
  TelnetFilter f;
  f.Accept(accept);
  ByteBuffer out;
  if (opened) {
    f.Open(out);
    for (unsigned char c : linetest::kTelnetAgreed) f.Take(c, out);
  }
  for (unsigned char c : bytes) f.Take(c, out);
  return f.SaveState().Encode();
}

TEST_F(LentLineTest, TheTelnetSessionGoesOnFromWhereTheLenderLeftIt) {
  const std::string IAC = "\xff", SB = "\xfa", SE = "\xf0", DO = "\xfd", WILL = "\xfb";
  const std::string NAWS = "\x1f", ECHO_ = "\x01";
  struct Case {
    const char* what;
    std::vector<uint8_t> state;
    std::string pending, fromCaller, keys, answers;
  };
  const std::vector<Case> cases = {
      // The lender had read IAC, the first half of a doubled 0xFF: the door reads
      // the second half and gets the one data byte, not a command.
      {"mid-IAC", SessionAfter("k" + IAC), "", IAC + "x", "\xffx", ""},
      {"mid-IAC, the rest pending", SessionAfter(IAC), IAC + "y", "z", "\xffyz", ""},
      {"inside a subnegotiation", SessionAfter(IAC + SB + NAWS + std::string(1, '\0')), "",
       std::string("\x50\0\x18", 3) + IAC + SE + "q", "q", ""},
      {"after the CR of an Enter", SessionAfter("\r"), "", "\nw", "w", ""},
      {"binary from the caller: no CR rule",
       SessionAfter(IAC + WILL + std::string(1, '\0'), true, {.Binary = true}), "", "\r\n", "\r\n",
       ""},
      // Echo is on already: asked again, nothing is answered, where a session
      // opened afresh would answer.
      {"echo in force", SessionAfter(""), "", IAC + DO + ECHO_ + "e", "e", ""},
      {"echo never asked for", SessionAfter("", false), "", IAC + DO + ECHO_ + "e", "e",
       IAC + WILL + ECHO_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(socketPath_);
    const int lent = caller_[0];
    loan::Grant grant = GrantOf(loan::LineKind::Socket, c.pending, true);
    grant.TelnetState = c.state;
    FakeLender lender(socketPath_, [&](LoanConnection& conn) {
      std::string e;
      conn.Send(grant, std::vector<int>{lent}, e);
    });
    ASSERT_EQ(Open(), 0) << PortLog();
    WriteAll(caller_[1], c.fromCaller);
    ASSERT_TRUE(WaitReadable(lent));
    EXPECT_EQ(Keys(), c.keys);
    port_->PortFlushTransmit(0);
    EXPECT_EQ(Drain(caller_[1], c.answers.size(), c.answers.empty() ? 0 : 2000), c.answers);
    port_->PortClose(0);
  }
}

TEST_F(LentLineTest, TheStateGivenBackIsWhereTheStreamIs) {
  // The door stops with a command begun, partly in the bytes it had read ahead
  // and not yet looked at: the lender must carry on inside that command.
  const int lent = caller_[0];
  loan::Grant grant = GrantOf(loan::LineKind::Socket, "", true);
  grant.TelnetState = SessionAfter("");
  FakeLender lender(socketPath_, [&](LoanConnection& conn) {
    std::string e;
    conn.Send(grant, std::vector<int>{lent}, e);
  });
  ASSERT_EQ(Open(), 0) << PortLog();
  WriteAll(caller_[1], "a\xff\xfd");
  ASSERT_TRUE(WaitReadable(lent));
  EXPECT_EQ(port_->PortGet(0, 0), 'a');
  port_->PortClose(0);
  lender.Finish();
  ASSERT_TRUE(lender.returned.has_value());
  const std::optional<TelnetLineState> back = TelnetLineState::Decode(lender.returned->TelnetState);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->ParseState, TelnetLineState::Parse::Option);
  EXPECT_EQ(back->Verb, 0xfd);
  EXPECT_EQ(back->Of(1).Ours, TelnetLineState::Side::Yes);  // echo, as lent
}

TEST_F(LentLineTest, ALentStateThatDoesNotDecodeIsRefused) {
  const int lent = caller_[0];
  FakeLender lender(socketPath_, [&](LoanConnection& conn) {
    std::string e;
    loan::Grant grant = GrantOf(loan::LineKind::Socket, "", true);
    grant.TelnetState = {0x7f, 1, 2};
    conn.Send(grant, std::vector<int>{lent}, e);
  });
  EXPECT_EQ(Open(), -1);
  EXPECT_NE(PortLog().find("the telnet state tovrix-line sent does not decode"), std::string::npos)
      << PortLog();
}

TEST_F(LentLineTest, ClosingGivesTheLineBackAsItWasLent) {
  const int lent = caller_[0];
  const int flags = fcntl(lent, F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  FakeLender lender(socketPath_, [lent](LoanConnection& c) {
    std::string e;
    c.Send(GrantOf(loan::LineKind::Socket), std::vector<int>{lent}, e);
  });
  ASSERT_EQ(Open(), 0) << PortLog();
  WriteAll(caller_[1], "xyz");
  ASSERT_TRUE(WaitReadable(lent));
  EXPECT_EQ(Keys(), "xyz");
  for (unsigned char c : std::string("hello")) port_->PortPut(0, c);
  EXPECT_EQ(port_->PortClose(0), 0);
  lender.Finish();
  ASSERT_TRUE(lender.returned.has_value());
  EXPECT_EQ(lender.returned->BytesToCaller, 5u);
  EXPECT_EQ(lender.returned->BytesFromCaller, 3u);
  EXPECT_EQ(Drain(caller_[1], 5), "hello");
  // The lender's own descriptor is as it was: the door made it non-blocking for
  // itself and put that back.
  EXPECT_EQ(fcntl(lent, F_GETFL), flags);
}

}  // namespace
}  // namespace tovrix
