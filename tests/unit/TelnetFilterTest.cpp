#include "platform/unix/TelnetFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

// Byte strings with the protocol's names spelt out.
const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
const std::string BINARY(1, '\0');

struct Result {
  std::string data, answers;
};

Result Feed(TelnetFilter& f, const std::string& in) {
  Result r;
  std::vector<uint8_t> answers;
  for (unsigned char c : in) {
    const int d = f.Take(c, answers);
    if (d >= 0) r.data.push_back(static_cast<char>(d));
  }
  r.answers.assign(answers.begin(), answers.end());
  return r;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TelnetFilter, CommandsAreRemovedAndRequestsAnswered) {
  struct Case {
    const char* what;
    std::string in, data, answers;
  };
  const std::vector<Case> cases = {
      {"plain text", "Hello, 123", "Hello, 123", ""},
      {"high bytes that are not commands", "\x80\xf0\xfa\xfe", "\x80\xf0\xfa\xfe", ""},
      {"IAC IAC is one 0xFF", "a" + IAC + IAC + "b", "a\xff" "b", ""},
      {"lone commands", "a" + IAC + NOP + "b" + IAC + GA + IAC + AYT + IAC + SE + "c", "abc", ""},
      {"DO ECHO", "x" + IAC + DO + ECHO_ + "y", "xy", IAC + WILL + ECHO_},
      {"DO SGA", IAC + DO + SGA, "", IAC + WILL + SGA},
      {"DO ECHO is always acknowledged", IAC + DO + ECHO_ + IAC + DO + ECHO_, "",
       IAC + WILL + ECHO_ + IAC + WILL + ECHO_},
      {"WILL SGA", IAC + WILL + SGA, "", IAC + DO + SGA},
      {"WILL ECHO refused", IAC + WILL + ECHO_, "", IAC + DONT + ECHO_},
      {"DO other refused", IAC + DO + TTYPE + IAC + DO + BINARY, "",
       IAC + WONT + TTYPE + IAC + WONT + BINARY},
      {"WILL other refused", IAC + WILL + NAWS, "", IAC + DONT + NAWS},
      {"DONT ECHO acknowledged once", IAC + DONT + ECHO_ + IAC + DONT + ECHO_, "",
       IAC + WONT + ECHO_},
      {"DONT after DO is a change", IAC + DO + ECHO_ + IAC + DONT + ECHO_ + IAC + DONT + ECHO_, "",
       IAC + WILL + ECHO_ + IAC + WONT + ECHO_},
      {"WONT SGA acknowledged once", IAC + WONT + SGA + IAC + WONT + SGA, "", IAC + DONT + SGA},
      {"WONT after WILL is a change", IAC + WILL + SGA + IAC + WONT + SGA, "",
       IAC + DO + SGA + IAC + DONT + SGA},
      {"DONT for an option already refused", IAC + DO + NAWS + IAC + DONT + NAWS, "",
       IAC + WONT + NAWS},
      {"WONT for an option already refused", IAC + WILL + TTYPE + IAC + WONT + TTYPE, "",
       IAC + DONT + TTYPE},
      {"subnegotiation", "a" + IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "b",
       "ab", ""},
      {"IAC IAC inside a subnegotiation", "a" + IAC + SB + TTYPE + "x" + IAC + IAC + "y" + IAC + SE + "z",
       "az", ""},
      {"SE without IAC does not end it", IAC + SB + TTYPE + SE + "q" + IAC + SE + "r", "r", ""},
      {"unclosed subnegotiation ends at the next command",
       IAC + SB + NAWS + "12" + IAC + WILL + NAWS + "k", "k", IAC + DONT + NAWS},
      // A window 255 wide from a client that forgets to double it: the bytes after
      // the lone 0xFF are still the subnegotiation's, not keys.
      {"undoubled 0xFF inside a subnegotiation",
       "a" + IAC + SB + NAWS + std::string(1, '\0') + IAC + std::string(1, '\0') + "\x18" + IAC + SE + "b",
       "ab", ""},
      {"CR NUL", "a\r" + std::string(1, '\0') + "b", "a\rb", ""},
      {"CR LF", "a\r\nb", "a\rb", ""},
      {"CR then a key", "\ra", "\ra", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"LF and NUL alone", "\n" + std::string(1, '\0'), "\n" + std::string(1, '\0'), ""},
      {"CR, a command, LF", "\r" + IAC + NOP + "\n", "\r", ""},
      {"CR then 0xFF", "\r" + IAC + IAC, "\r\xff", ""},
      {"only one NUL goes", "\r" + std::string(2, '\0'), "\r" + std::string(1, '\0'), ""},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    const Result r = Feed(f, c.in);
    EXPECT_EQ(r.data, c.data) << c.what;
    EXPECT_EQ(r.answers, c.answers) << c.what;
  }
}

TEST(TelnetFilter, StateCarriesOverEverySplitPoint) {
  const std::string in = "a" + IAC + DO + ECHO_ + "b" + IAC + SB + NAWS + "\x01" + IAC + IAC + "\x02" + IAC +
                         SE + "c\r" + std::string(1, '\0') + IAC + IAC + IAC + WILL + TTYPE + "d\r\n";
  const std::string data = "abc\r\xff" "d\r";
  const std::string answers = IAC + WILL + ECHO_ + IAC + DONT + TTYPE;
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    TelnetFilter f;
    const Result first = Feed(f, in.substr(0, cut));
    const Result second = Feed(f, in.substr(cut));
    EXPECT_EQ(first.data + second.data, data) << "cut at " << cut;
    EXPECT_EQ(first.answers + second.answers, answers) << "cut at " << cut;
  }
}

TEST(TelnetFilter, ABrokenPeerGetsABoundedNumberOfAnswers) {
  struct Case {
    std::string request, answer;
  };
  const std::vector<Case> cases = {
      {IAC + DO + TTYPE, IAC + WONT + TTYPE},
      {IAC + DO + ECHO_, IAC + WILL + ECHO_},
      {IAC + WILL + ECHO_, IAC + DONT + ECHO_},
      {IAC + DO + SGA + IAC + DONT + SGA, IAC + WILL + SGA + IAC + WONT + SGA},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    const Result r = Feed(f, Repeat(c.request, 1000) + "k");
    EXPECT_EQ(r.data, "k");
    const size_t answers = r.answers.size() / 3;
    EXPECT_GE(answers, 8u) << "a few answers still go out";
    EXPECT_LE(answers, static_cast<size_t>(TelnetFilter::kAnswersPerOption));
    EXPECT_EQ(r.answers.substr(0, c.answer.size()), c.answer);
    // The cap is per option: another option is still answered.
    const Result other = Feed(f, IAC + DO + NAWS);
    EXPECT_EQ(other.answers, IAC + WONT + NAWS);
  }
}

TEST(TelnetFilter, OutgoingIacIsDoubled) {
  std::vector<uint8_t> out;
  for (int b : {0x41, 0xFF, 0xFE, 0x00, 0x0D, 0xFF}) TelnetFilter::AppendData(out, static_cast<uint8_t>(b));
  EXPECT_EQ(out, (std::vector<uint8_t>{'A', 0xFF, 0xFF, 0xFE, 0x00, 0x0D, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace tovrix
