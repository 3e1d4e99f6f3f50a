// The telnet opening as pure logic: what goes out first, when it is settled, and
// how long it waits for answers that never come, on a time passed in.
#include "platform/line/TelnetNegotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string SB = "\xfa", SE = "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
const std::string BINARY(1, '\0'), IS(1, '\0');
const std::string kOpening = IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + SGA;
const std::string kAgreed = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA;

std::string Text(const ByteBuffer& b) { return std::string(b.begin(), b.end()); }
// A view without a copy: the string must outlive every use of the span.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(TelnetNegotiation, SettlesOnTheLastAnswerOrItsDeadline) {
  struct Step {
    // Counted from Start, which the loop places at 5000.
    uint64_t atMs;
    std::string client;
  };
  struct Case {
    const char* what;
    TelnetOptions options;
    std::string requests;
    std::vector<Step> steps;
    bool settled;     // after the last step
    // Zero when settled, however early, as well as when the deadline has passed.
    uint64_t leftMs;  // what is left to wait then
    std::string answers, data, type;
  };
  const std::string bothRequests =
      kOpening + IAC + WILL + BINARY + IAC + DO + BINARY + IAC + DO + TTYPE;
  const std::string bothAgreed =
      kAgreed + IAC + DO + BINARY + IAC + WILL + BINARY + IAC + WILL + TTYPE;
  const std::string askType = IAC + SB + TTYPE + "\x01" + IAC + SE;
  // Running out of time does not settle the negotiation: at 1000 ms nothing is left to wait, yet
  // Settled stays false, so a caller has to look at both. Agreement to the terminal type at 30 ms
  // leaves 1000 - 30 = 970 ms, because the name is still due. Once it comes at 60 ms the wait
  // drops to 0 at once.
  const std::vector<Case> cases = {
      {"the door's opening, agreed at once", {}, kOpening, {{10, kAgreed}}, true, 0, "", "", ""},
      {"nothing answered: the wait runs out", {}, kOpening, {{999, ""}}, false, 1, "", "", ""},
      {"nothing answered by the deadline", {}, kOpening, {{1000, ""}}, false, 0, "", "", ""},
      {"two of three",
       {},
       kOpening,
       {{200, IAC + DO + ECHO_ + IAC + WILL + SGA}},
       false,
       800,
       "",
       "",
       ""},
      {"keys among the answers are the data",
       {},
       kOpening,
       {{5, "ab" + kAgreed + "c"}},
       true,
       0,
       "",
       "abc",
       ""},
      {"the client's own requests answered",
       {},
       kOpening,
       {{5, IAC + WILL + NAWS + kAgreed}},
       true,
       0,
       IAC + DONT + NAWS,
       "",
       ""},
      {"binary and type: settled only with the name",
       {true, true},
       bothRequests,
       {{30, bothAgreed}},
       false,
       970,
       askType,
       "",
       ""},
      {"then the name comes",
       {true, true},
       bothRequests,
       {{30, bothAgreed}, {60, IAC + SB + TTYPE + IS + "SCREEN" + IAC + SE}},
       true,
       0,
       askType,
       "",
       "SCREEN"},
      {"a client that will not tell its type",
       {true, true},
       bothRequests,
       {{30, kAgreed + IAC + DO + BINARY + IAC + WILL + BINARY + IAC + WONT + TTYPE}},
       true,
       0,
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    TelnetNegotiation n(filter, c.options);
    ByteBuffer out;
    // A start other than zero shows that the deadline is an absolute time on the caller's clock,
    // not a duration.
    n.Start(out, 5000);
    EXPECT_EQ(Text(out), c.requests) << c.what;
    EXPECT_EQ(n.DeadlineMs(), 5000 + TelnetNegotiation::kAnswerWaitMs) << c.what;
    EXPECT_FALSE(n.Settled()) << c.what;
    // Both buffers collect over all the steps, so the expected strings describe the whole run. In
    // the case where the name arrives second, the question from the first step must appear exactly
    // once.
    ByteBuffer answers;
    std::vector<uint8_t> data;
    uint64_t now = 5000;
    for (const Step& s : c.steps) {
      now = 5000 + s.atMs;
      // Feed is not told the time; the clock enters only through Start and LeftMs.
      n.Feed(Span(s.client), answers, &data);
    }
    EXPECT_EQ(n.Settled(), c.settled) << c.what;
    EXPECT_EQ(n.LeftMs(now), c.leftMs) << c.what;
    EXPECT_EQ(Text(answers), c.answers) << c.what;
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data) << c.what;
    // Read from the filter itself: the negotiation works on the object it was given, which is
    // declared first and so outlives it.
    EXPECT_EQ(filter.TerminalType(), c.type) << c.what;
  }
}

}  // namespace
}  // namespace tovrix
