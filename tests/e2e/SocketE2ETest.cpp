// The real program with its caller on a socket handed down as fd:N (telnet on the
// wire), and with a caller on a UTF-8 terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string SB = "\xfa", SE = "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
// The door's first bytes on a telnet line where a setting forces the charset, and
// a client's agreement to them.
const std::string kOpeningForced = IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + SGA;
const std::string kAgreedForced = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA;
// By default the terminal type is asked for too; this client will not tell it.
const std::string kOpening = kOpeningForced + IAC + DO + TTYPE;
const std::string kAgreed = kAgreedForced + IAC + WONT + TTYPE;

std::string Without(std::string text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

// True when every byte of text belongs to a well-formed UTF-8 character.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

class SocketE2E : public ::testing::Test {
 protected:
  SocketE2E() : board(MakeSmallBoard(dir)) {
    const std::vector<uint16_t> messages = {1, 2};
    board.AddConference(3,
                        "Ab\xff"
                        "cd",
                        0, &messages);
    board.AddConference(4, "B\x91rum \x9b\x9d", 0, &messages);
    for (int c : {3, 4}) board.users[kCaller].SetAccess(c, AccessOpen | AccessWrite);
    board.WriteTo(dir.path());
    original = ReadFileBytes(dir / "USERS.DAT");
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
  }

  TempDir dir;
  BoardBuilder board;
  std::string original;
  Options o;
};

TEST_F(SocketE2E, TelnetCallerOnAHandedDownSocket) {
  o.callerOnSocket = true;
  Process p(o);
  // The door opens the session and waits for the client before the probe.
  ASSERT_TRUE(p.WaitCaller(kOpening)) << p.Local();
  p.Settle(300);
  EXPECT_EQ(p.Caller(), kOpening);
  p.SendCaller(kAgreed);
  ASSERT_TRUE(p.WaitCaller("\x1b[6n")) << p.Local();
  EXPECT_EQ(p.Caller(), kOpening + "\x1b[6n\b\b\b\b");
  // The client goes on negotiating while it answers the probe; what is in force
  // already is not answered again.
  const std::string requests = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + NAWS + IAC + SB +
                               NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + IAC + WILL +
                               TTYPE;
  const std::string answers = IAC + DONT + NAWS + IAC + DONT + TTYPE;
  p.SendCaller(requests + "\x1b[1;1R");
  ASSERT_TRUE(p.WaitCaller("cd")) << p.Caller();
  p.Settle(300);
  EXPECT_NE(p.Caller().find(answers), std::string::npos);
  EXPECT_EQ(p.Caller().find("Warning"), std::string::npos);
  // The one 0xFF of the screen goes out doubled; no other 0xFF is sent.
  EXPECT_NE(p.Caller().find("Ab\xff\xff"
                            "cd"),
            std::string::npos);
  EXPECT_EQ(Without(Without(Without(p.Caller(), kOpening), answers),
                    "Ab\xff\xff"
                    "cd")
                .find('\xff'),
            std::string::npos);

  // Enter as telnet clients send it (CR NUL, CR LF) is one Enter each.
  Keys(p, "\x1b[B");                // down to conference 1
  Keys(p, " ");                     // join it; the cursor moves on to conference 2
  Keys(p, std::string("\r\0", 2));  // edit its last-read number
  Keys(p, "5\r\n");
  Keys(p, "q");
  ASSERT_TRUE(p.WaitCaller("Save changes ")) << p.Caller();
  p.SendCaller(std::string("Y\r\0", 3));
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  std::string saved = original;
  const size_t rec = kCaller * 1024 + UserRecord::kConfOffset;
  saved[rec + 3] = 0;  // conference 1: joined, nothing read
  saved[rec + 4] = 0;
  saved[rec + 6] = 5;  // conference 2: 5
  saved[rec + 7] = 0;
  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), saved);
}

TEST_F(SocketE2E, ClosedSocketIsCarrierLoss) {
  o.callerOnSocket = true;
  Process p(o);
  StartVisit(p);
  p.HangUp();
  EXPECT_EQ(p.Wait(5000), 0) << p.Local();
  EXPECT_NE(p.Local().find("CARRIER LOST!"), std::string::npos) << p.Local();
}

TEST_F(SocketE2E, PassiveAndOffStartWithTheProbe) {
  for (const char* mode : {"passive", "off"}) {
    Options m = o;
    m.callerOnSocket = true;
    m.env["TOVRIX_TELNET"] = mode;
    Process p(m);
    ASSERT_TRUE(p.WaitCaller("\x1b[6n")) << mode;
    EXPECT_EQ(p.Caller(), "\x1b[6n\b\b\b\b") << mode;
    p.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(p.WaitCaller("Third")) << mode;
    p.Settle(300);
    p.SendCaller("q");
    EXPECT_EQ(p.Wait(), 0) << mode;
  }
}

TEST_F(SocketE2E, RawSocketWhenTelnetIsOff) {
  o.callerOnSocket = true;
  o.env["TOVRIX_TELNET"] = "off";
  Process p(o);
  StartVisit(p);
  EXPECT_NE(p.Caller().find("Ab\xff"
                            "cd"),
            std::string::npos)
      << p.Caller();
  EXPECT_EQ(p.Caller().find("Ab\xff\xff"), std::string::npos);
}

TEST_F(SocketE2E, Utf8CallerGetsGlyphs) {
  for (const bool socket : {false, true}) {
    Options u = o;
    u.callerOnSocket = socket;
    u.env["TOVRIX_CALLER_CHARSET"] = "UTF-8";
    Process p(u);
    if (socket) {
      ASSERT_TRUE(p.WaitCaller(kOpeningForced)) << p.Local();
      p.SendCaller(kAgreedForced);
    }
    StartVisit(p);
    ASSERT_TRUE(p.WaitCaller("cd")) << p.Caller();
    p.Settle(300);
    // The opening is telnet, not text; everything after it is UTF-8.
    const std::string opening = socket ? kOpeningForced : "";
    ASSERT_EQ(p.Caller().substr(0, opening.size()), opening);
    const std::string got = p.Caller().substr(opening.size());
    EXPECT_NE(got.find("B\xc3\xa6rum \xc3\xb8\xc3\x98"), std::string::npos)
        << socket;  // "Bærum øØ"
    EXPECT_NE(got.find("Ab\xc2\xa0"
                       "cd"),
              std::string::npos)
        << socket;  // 0xFF, no telnet escape
    EXPECT_NE(got.find("\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"), std::string::npos)
        << socket;  // "───"
    EXPECT_TRUE(ValidUtf8(got)) << socket;
    p.SendCaller("q");
    EXPECT_EQ(p.Wait(), 0) << p.Local();
  }
}

TEST_F(SocketE2E, UnknownSettingIsAPortThatDoesNotOpen) {
  struct Case {
    const char* name;
    const char* value;
  };
  for (const Case& c : {Case{"TOVRIX_CALLER_CHARSET", "latin1"}, Case{"TOVRIX_TELNET", "maybe"}}) {
    Options bad = o;
    bad.callerOnSocket = true;
    bad.env[c.name] = c.value;
    Process p(bad);
    EXPECT_EQ(p.Wait(), 0) << c.name;
    EXPECT_NE(p.Local().find("Could not open serial port! (Port:1"), std::string::npos)
        << p.Local();
    EXPECT_EQ(p.Caller(), "") << c.name;
  }
}

}  // namespace
}  // namespace tovrix::e2e
