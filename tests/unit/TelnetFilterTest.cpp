/*
 * Drives TelnetFilter byte by byte and checks two streams: the data left for the program and the
 * answers owed to the client. Tables of byte strings cover command removal, the CR rule, option
 * negotiation, the opening requests, binary mode and the terminal type. Further tests cut a stream
 * at each position or repeat requests a thousand times, since the filter keeps parse and option
 * state between bytes. Where options are to be accepted, Accept comes before Open or the first
 * input byte.
 */
#include "platform/line/TelnetFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

// Byte strings with the protocol's names spelt out.
const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
// Built from a count, because a string made from the literal "\0" would stop at the NUL and be
// empty.
const std::string BINARY(1, '\0');

struct Result {
  std::string data, answers;
};

// Passes the input through the given filter and returns only what this call produced. The filter
// keeps its state, so a second call on it continues the same stream.
Result Feed(TelnetFilter& f, const std::string& in) {
  Result r;
  ByteBuffer answers;
  for (unsigned char c : in) {
    const int d = f.Take(c, answers);
    // A negative result means the byte was consumed as protocol. Zero is data, since a NUL on its
    // own must reach the program.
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
  // An answer goes out when a request changes an option's state or asks again for something
  // refused. DONT ECHO on a fresh filter gets WONT ECHO once, while DONT NAWS after a refused DO
  // NAWS gets nothing. Inside a subnegotiation the byte after IAC decides: SE closes it, IAC is an
  // escaped 0xFF, WILL abandons it and starts a negotiation, and a NUL leaves it open. The memory
  // of a CR outlasts a command, so CR, IAC NOP, LF yields just the CR.
  const std::vector<Case> cases = {
      {"plain text", "Hello, 123", "Hello, 123", ""},
      {"high bytes that are not commands", "\x80\xf0\xfa\xfe", "\x80\xf0\xfa\xfe", ""},
      {"IAC IAC is one 0xFF", "a" + IAC + IAC + "b",
       "a\xff"
       "b",
       ""},
      {"lone commands", "a" + IAC + NOP + "b" + IAC + GA + IAC + AYT + IAC + SE + "c", "abc", ""},
      {"DO ECHO", "x" + IAC + DO + ECHO_ + "y", "xy", IAC + WILL + ECHO_},
      {"DO SGA", IAC + DO + SGA, "", IAC + WILL + SGA},
      // Once on, a request for what is in force is not answered (it may be the
      // peer's acknowledgement, and answering that would start a loop).
      {"DO ECHO is answered once", IAC + DO + ECHO_ + IAC + DO + ECHO_, "", IAC + WILL + ECHO_},
      {"WILL SGA is answered once", IAC + WILL + SGA + IAC + WILL + SGA, "", IAC + DO + SGA},
      {"a refusal is repeated when asked again", IAC + DO + NAWS + IAC + DO + NAWS, "",
       IAC + WONT + NAWS + IAC + WONT + NAWS},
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
      {"IAC IAC inside a subnegotiation",
       "a" + IAC + SB + TTYPE + "x" + IAC + IAC + "y" + IAC + SE + "z", "az", ""},
      {"SE without IAC does not end it", IAC + SB + TTYPE + SE + "q" + IAC + SE + "r", "r", ""},
      {"unclosed subnegotiation ends at the next command",
       IAC + SB + NAWS + "12" + IAC + WILL + NAWS + "k", "k", IAC + DONT + NAWS},
      // A window 255 wide from a client that forgets to double it: the bytes after
      // the lone 0xFF are still the subnegotiation's, not keys.
      {"undoubled 0xFF inside a subnegotiation",
       "a" + IAC + SB + NAWS + std::string(1, '\0') + IAC + std::string(1, '\0') + "\x18" + IAC +
           SE + "b",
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
  // The doubled 0xFF occurs twice: within the subnegotiation, where it is swallowed, and after it,
  // where it becomes one data byte.
  const std::string in = "a" + IAC + DO + ECHO_ + "b" + IAC + SB + NAWS + "\x01" + IAC + IAC +
                         "\x02" + IAC + SE + "c\r" + std::string(1, '\0') + IAC + IAC + IAC + WILL +
                         TTYPE + "d\r\n";
  // The literal is split because d is a hex digit and would otherwise be read as part of the \xff
  // escape.
  const std::string data =
      "abc\r\xff"
      "d\r";
  const std::string answers = IAC + WILL + ECHO_ + IAC + DONT + TTYPE;
  // Both ends are included, so one half may be empty. A cut at 2 leaves the first half ending in
  // IAC with DO still to come; a cut at 16 parts the CR from the NUL that must be dropped. An
  // answer belongs to the half that holds the request's last byte, so only the joined output is
  // compared.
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
      {IAC + WILL + ECHO_, IAC + DONT + ECHO_},
      {IAC + DO + ECHO_ + IAC + DONT + ECHO_, IAC + WILL + ECHO_ + IAC + WONT + ECHO_},
      {IAC + DO + SGA + IAC + DONT + SGA, IAC + WILL + SGA + IAC + WONT + SGA},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    // The trailing key shows that data still gets through once the filter has stopped answering.
    const Result r = Feed(f, Repeat(c.request, 1000) + "k");
    EXPECT_EQ(r.data, "k");
    // Each answer is three bytes: IAC, verb, option. A DO and DONT pair draws two of them per
    // round, and both count towards the one option's cap.
    const size_t answers = r.answers.size() / 3;
    EXPECT_GE(answers, 8u) << "a few answers still go out";
    EXPECT_LE(answers, static_cast<size_t>(TelnetFilter::kAnswersPerOption));
    EXPECT_EQ(r.answers.substr(0, c.answer.size()), c.answer);
    // The cap is per option: another option is still answered.
    const Result other = Feed(f, IAC + DO + NAWS);
    EXPECT_EQ(other.answers, IAC + WONT + NAWS);
  }
}

const std::string kOpening = IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + SGA;
// Each request in kOpening is met by its opposite verb: DO accepts our WILL, and WILL accepts our
// DO.
const std::string kAgreed = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA;

TEST(TelnetFilter, OpeningAsksForEchoAndSuppressGoAhead) {
  TelnetFilter f;
  EXPECT_FALSE(f.Opening());
  ByteBuffer requests;
  f.Open(requests);
  EXPECT_EQ(std::string(requests.begin(), requests.end()), kOpening);
  EXPECT_TRUE(f.Opening());
}

TEST(TelnetFilter, OpeningEndsWithEveryAnswerWhateverTheClientDoes) {
  struct Case {
    const char* what;
    std::string client;
    bool settled;
    std::string data, answers;
    // Asked afterwards, and what that gets.
    std::string later, laterAnswers;
  };
  // A reply to one of our own requests settles it and is not answered. After Open, DONT ECHO
  // therefore draws nothing, though on a fresh filter it would get WONT ECHO. Later messages are
  // judged against the settled state: DO ECHO after that refusal is a new request and gets WILL
  // ECHO, while repeating kAgreed changes nothing and stays silent.
  const std::vector<Case> cases = {
      {"agrees to all", kAgreed, true, "", "", kAgreed, ""},
      {"agrees in its own order", IAC + WILL + SGA + IAC + DO + SGA + IAC + DO + ECHO_, true, "",
       "", IAC + DONT + ECHO_, IAC + WONT + ECHO_},
      {"refuses ECHO", IAC + DONT + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA, true, "", "",
       IAC + DO + ECHO_, IAC + WILL + ECHO_},
      {"refuses everything", IAC + DONT + ECHO_ + IAC + DONT + SGA + IAC + WONT + SGA, true, "", "",
       IAC + DONT + ECHO_ + IAC + WONT + SGA, ""},
      {"answers nothing", "", false, "", "", "", ""},
      {"answers two of three", IAC + DO + ECHO_ + IAC + WILL + SGA, false, "", "", IAC + DO + SGA,
       ""},
      {"sends its own requests first",
       IAC + WILL + NAWS + IAC + WILL + TTYPE + IAC + DO + TTYPE + kAgreed, true, "",
       IAC + DONT + NAWS + IAC + DONT + TTYPE + IAC + WONT + TTYPE, IAC + WILL + NAWS,
       IAC + DONT + NAWS},
      {"echoes junk and typed keys around its answers",
       "ab\r\n" + IAC + DO + ECHO_ + "\x1b[1;1R" + IAC + DO + SGA + IAC + WILL + SGA + "c", true,
       "ab\r\x1b[1;1Rc", "", "", ""},
      // Our own requests sent back to us: WILL ECHO is refused, and the refusal
      // sent back is taken as the answer to ours. Nothing goes round twice.
      {"reflects every request", kOpening + IAC + DONT + ECHO_, true, "", IAC + DONT + ECHO_,
       IAC + WILL + ECHO_, IAC + DONT + ECHO_},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    ByteBuffer requests;
    f.Open(requests);
    const Result r = Feed(f, c.client);
    // Checked before the later bytes are fed, because those can settle the opening themselves: in
    // the two-of-three case the later DO SGA is the missing answer.
    EXPECT_EQ(!f.Opening(), c.settled) << c.what;
    EXPECT_EQ(r.data, c.data) << c.what;
    EXPECT_EQ(r.answers, c.answers) << c.what;
    EXPECT_EQ(Feed(f, c.later).answers, c.laterAnswers) << c.what;
  }
}

TEST(TelnetFilter, OpeningAnswersSplitAnywhereStillCount) {
  // The full length is left out, since the first half would then settle the opening. At the last
  // cut, 8, it ends in IAC WILL without the option byte, so the third answer is still incomplete.
  for (size_t cut = 0; cut < kAgreed.size(); ++cut) {
    TelnetFilter f;
    ByteBuffer requests;
    f.Open(requests);
    EXPECT_EQ(Feed(f, kAgreed.substr(0, cut)).answers, "") << "cut at " << cut;
    EXPECT_TRUE(f.Opening()) << "cut at " << cut;
    EXPECT_EQ(Feed(f, kAgreed.substr(cut)).answers, "") << "cut at " << cut;
    EXPECT_FALSE(f.Opening()) << "cut at " << cut;
  }
}

const TelnetOptions kBoth{true, true};
// SEND has the same value as ECHO_, and IS the same as BINARY. Position tells them apart: these
// two follow the option byte inside a subnegotiation.
const std::string IS(1, '\0'), SEND = "\x01";
const std::string kAskType = IAC + SB + TTYPE + SEND + IAC + SE;

// The name goes in unescaped, so it must not contain 0xFF.
std::string TypeIs(const std::string& name) { return IAC + SB + TTYPE + IS + name + IAC + SE; }

TEST(TelnetFilter, OpeningAsksForBinaryAndTerminalTypeWhenTold) {
  struct Case {
    const char* what;
    TelnetOptions options;
    std::string requests;
  };
  // Binary adds two requests, one per direction; the terminal type adds one, as only the client's
  // is wanted. With both, six requests of three bytes go out in this order.
  const std::vector<Case> cases = {
      {"neither", {}, kOpening},
      {"binary", {true, false}, kOpening + IAC + WILL + BINARY + IAC + DO + BINARY},
      {"terminal type", {false, true}, kOpening + IAC + DO + TTYPE},
      {"both", kBoth, kOpening + IAC + WILL + BINARY + IAC + DO + BINARY + IAC + DO + TTYPE},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    f.Accept(c.options);
    ByteBuffer requests;
    f.Open(requests);
    EXPECT_EQ(std::string(requests.begin(), requests.end()), c.requests) << c.what;
  }
}

TEST(TelnetFilter, BinaryAndTerminalTypeAgreedTo) {
  const std::string agreed = kAgreed + IAC + DO + BINARY + IAC + WILL + BINARY;
  struct Case {
    const char* what;
    std::string client;
    std::string data, answers, type;
    bool settled;
  };
  const std::string forty(40, 'x');
  // Agreeing to TTYPE does not finish the opening: the filter then sends its question and stays
  // open until a name arrives. A name that is too long or holds a control or high byte still
  // counts as the reply, so the opening settles with an empty type. At 41 characters the name
  // limit refuses it; at 300 the subnegotiation itself is too long to keep, yet none of it leaks
  // into the data.
  const std::vector<Case> cases = {
      {"the type is asked for once the client agrees", agreed + IAC + WILL + TTYPE, "", kAskType,
       "", false},
      {"and its answer taken", agreed + IAC + WILL + TTYPE + TypeIs("XTERM-256COLOR") + "k", "k",
       kAskType, "XTERM-256COLOR", true},
      {"a refusal settles it", agreed + IAC + WONT + TTYPE, "", "", "", true},
      {"an answer split by data", agreed + IAC + WILL + TTYPE + "a" + TypeIs("vt100"), "a",
       kAskType, "vt100", true},
      {"forty characters are a name", agreed + IAC + WILL + TTYPE + TypeIs(forty), "", kAskType,
       forty, true},
      {"forty-one are not", agreed + IAC + WILL + TTYPE + TypeIs(forty + "y"), "", kAskType, "",
       true},
      {"nor is a name longer than a subnegotiation is kept",
       agreed + IAC + WILL + TTYPE + TypeIs(std::string(300, 'z')) + "k", "k", kAskType, "", true},
      {"nor one with a control byte", agreed + IAC + WILL + TTYPE + TypeIs("xt\x1b[2J"), "",
       kAskType, "", true},
      {"nor one with a high byte", agreed + IAC + WILL + TTYPE + TypeIs("xterm\xe9"), "", kAskType,
       "", true},
      {"an answer never asked for is ignored", agreed + TypeIs("ANSI") + IAC + WONT + TTYPE, "", "",
       "", true},
      {"a SEND of the client's is no answer",
       agreed + IAC + WILL + TTYPE + IAC + SB + TTYPE + SEND + IAC + SE, "", kAskType, "", false},
      // Binary from the caller: CR NUL and CR LF are bytes like any other.
      {"binary in keeps CR NUL and CR LF", agreed + IAC + WONT + TTYPE + "a\r" + IS + "\r\nb",
       "a\r" + IS + "\r\nb", "", "", true},
      {"0xFF is still doubled in binary", agreed + IAC + WONT + TTYPE + IAC + IAC, "\xff", "", "",
       true},
      {"binary off: the CR rule again",
       agreed + IAC + WONT + TTYPE + IAC + WONT + BINARY + "a\r" + IS + "b", "a\rb",
       IAC + DONT + BINARY, "", true},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    f.Accept(kBoth);
    ByteBuffer requests;
    f.Open(requests);
    const Result r = Feed(f, c.client);
    EXPECT_EQ(r.data, c.data) << c.what;
    EXPECT_EQ(r.answers, c.answers) << c.what;
    EXPECT_EQ(f.TerminalType(), c.type) << c.what;
    EXPECT_EQ(!f.Opening(), c.settled) << c.what;
  }
}

TEST(TelnetFilter, AClientThatAsksFirstIsAgreedWithWhenTold) {
  struct Case {
    const char* what;
    TelnetOptions options;
    std::string client, answers;
    bool binaryIn, binaryOut;
  };
  // Open is not called here, so the first word is the client's. The directions are independent:
  // its WILL BINARY turns on BinaryIn, its DO BINARY turns on BinaryOut.
  const std::vector<Case> cases = {
      {"binary refused by default",
       {},
       IAC + WILL + BINARY + IAC + DO + BINARY,
       IAC + DONT + BINARY + IAC + WONT + BINARY,
       false,
       false},
      {"binary agreed to", kBoth, IAC + WILL + BINARY + IAC + DO + BINARY,
       IAC + DO + BINARY + IAC + WILL + BINARY, true, true},
      {"one way only", kBoth, IAC + WILL + BINARY, IAC + DO + BINARY, true, false},
      {"terminal type refused by default",
       {},
       IAC + WILL + TTYPE,
       IAC + DONT + TTYPE,
       false,
       false},
      {"terminal type agreed to and asked for", kBoth, IAC + WILL + TTYPE,
       IAC + DO + TTYPE + kAskType, false, false},
      {"we never report a type of our own", kBoth, IAC + DO + TTYPE, IAC + WONT + TTYPE, false,
       false},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    f.Accept(c.options);
    EXPECT_EQ(Feed(f, c.client).answers, c.answers) << c.what;
    EXPECT_EQ(f.BinaryIn(), c.binaryIn) << c.what;
    EXPECT_EQ(f.BinaryOut(), c.binaryOut) << c.what;
  }
}

TEST(TelnetFilter, APeerThatTogglesTheTerminalTypeIsAskedABoundedNumberOfTimes) {
  TelnetFilter f;
  f.Accept(kBoth);
  const Result r = Feed(f, Repeat(IAC + WILL + TTYPE + IAC + WONT + TTYPE, 1000));
  // A round can draw DO TTYPE, the six-byte question and DONT TTYPE: 3 + 6 + 3 = 12 bytes for two
  // answers, or 6 per answer. The limit thus covers the questions as well as the answers.
  EXPECT_LE(r.answers.size(), 6u * TelnetFilter::kAnswersPerOption);
}

TEST(TelnetFilter, OutgoingIacIsDoubled) {
  ByteBuffer out;
  // Only 0xFF changes, so six bytes become eight. AppendData adds nothing after the CR and passes
  // the NUL through.
  for (int b : {0x41, 0xFF, 0xFE, 0x00, 0x0D, 0xFF})
    TelnetFilter::AppendData(out, static_cast<uint8_t>(b));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()),
            (std::vector<uint8_t>{'A', 0xFF, 0xFF, 0xFE, 0x00, 0x0D, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace tovrix
