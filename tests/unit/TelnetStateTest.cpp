// The telnet state a lent line carries: a session saved anywhere in the stream
// and restored in a fresh filter goes on exactly as the uninterrupted one, and a
// blob that is not one Encode wrote is refused.
#include "platform/line/TelnetState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line/TelnetFilter.h"

namespace tovrix {
namespace {

const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
const std::string BINARY(1, '\0'), IS(1, '\0');

struct Output {
  std::string data, answers;
};

// Appends to the output instead of replacing it, so the two halves of a cut session add up to one
// result even though different filters produced them.
void Feed(TelnetFilter& f, const std::string& in, Output& out) {
  ByteBuffer answers;
  for (unsigned char c : in) {
    const int d = f.Take(c, answers);
    if (d >= 0) out.data.push_back(static_cast<char>(d));
  }
  out.answers.append(answers.begin(), answers.end());
}

// A whole session: the opening's answers, NAWS refused with an escaped 0xFF in
// its subnegotiation, a type asked for and told (and a second answer ignored),
// Enter as CR NUL and CR LF before binary and as data after it, lone commands.
const std::string kSession =
    "a\r" + std::string(1, '\0') + IAC + DO + ECHO_ + "b\r\n" + IAC + DO + SGA + IAC + WILL + SGA +
    IAC + WILL + NAWS + IAC + SB + NAWS + std::string(1, '\0') + IAC + IAC +
    std::string("\0\x18", 2) + IAC + SE + IAC + WILL + TTYPE + "c" + IAC + SB + TTYPE + IS +
    "XTERM-256COLOR" + IAC + SE + IAC + SB + TTYPE + IS + "ANSI" + IAC + SE + IAC + DO + BINARY +
    IAC + WILL + BINARY + "d\r" + std::string(1, '\0') + IAC + IAC + IAC + NOP + "e\r";

TEST(TelnetState, ASessionSavedAnywhereGoesOnInAnotherFilter) {
  const TelnetOptions options{true, true};
  TelnetFilter whole;
  whole.Accept(options);
  ByteBuffer opening;
  whole.Open(opening);
  // Copied after Open and before any input, so each cut starts with the same requests outstanding.
  const TelnetFilter start = whole;
  Output expected;
  Feed(whole, kSession, expected);
  ASSERT_EQ(whole.TerminalType(), "XTERM-256COLOR");
  // Before binary is agreed, CR NUL and CR LF both shrink to a CR. After it, the NUL behind "d\r"
  // is kept, while the doubled 0xFF still becomes one byte.
  ASSERT_EQ(expected.data, "a\rb\rcd\r" + std::string(1, '\0') +
                               "\xff"
                               "e\r");
  for (size_t cut = 0; cut <= kSession.size(); ++cut) {
    TelnetFilter first = start;
    Output got;
    Feed(first, kSession.substr(0, cut), got);
    // The save may fall in the middle of a command, a subnegotiation or a CR pair. The second
    // filter is built from the decoded state alone, without Accept or Open, so whatever it needs
    // to go on must be in the blob.
    const TelnetLineState saved = first.SaveState();
    const std::vector<uint8_t> blob = saved.Encode();
    const std::optional<TelnetLineState> back = TelnetLineState::Decode(blob);
    ASSERT_TRUE(back.has_value()) << "cut at " << cut;
    EXPECT_EQ(*back, saved) << "cut at " << cut;
    TelnetFilter second(*back);
    EXPECT_EQ(second.SaveState(), saved) << "cut at " << cut;
    Feed(second, kSession.substr(cut), got);
    EXPECT_EQ(got.data, expected.data) << "cut at " << cut;
    EXPECT_EQ(got.answers, expected.answers) << "cut at " << cut;
    // Equal output is not enough: this also catches a difference in remembered option state that
    // would only show with later input.
    EXPECT_EQ(second.SaveState(), whole.SaveState()) << "cut at " << cut;
  }
}

TEST(TelnetState, TheSavedStateSaysWhereTheSessionIs) {
  using Parse = TelnetLineState::Parse;
  using Side = TelnetLineState::Side;
  struct Case {
    const char* what;
    std::string in;
    Parse parse;
    std::string sub;
    bool afterCr, binaryIn, binaryOut, typeAsked;
    std::string type;
  };
  const std::string agreed = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA;
  // Sub starts with the option byte and leaves out an IAC whose meaning is still open, which
  // Parse::SubIac records instead. The asked flag is set when the question goes out and is cleared
  // once the name is told: after SCREEN arrives it is false and the type is filled in.
  const std::vector<Case> cases = {
      {"opened, nothing answered", "", Parse::Data, "", false, false, false, false, ""},
      {"after IAC", IAC, Parse::Iac, "", false, false, false, false, ""},
      {"after IAC WILL", IAC + WILL, Parse::Option, "", false, false, false, false, ""},
      {"inside a subnegotiation", IAC + SB + NAWS + "\x01", Parse::Sub, NAWS + "\x01", false, false,
       false, false, ""},
      {"after an IAC inside it", IAC + SB + NAWS + "\x01" + IAC, Parse::SubIac, NAWS + "\x01",
       false, false, false, false, ""},
      {"after a CR", "x\r", Parse::Data, "", true, false, false, false, ""},
      {"binary both ways", agreed + IAC + DO + BINARY + IAC + WILL + BINARY, Parse::Data, "", false,
       true, true, false, ""},
      {"type asked for", IAC + WILL + TTYPE, Parse::Data, "", false, false, false, true, ""},
      {"type told", IAC + WILL + TTYPE + IAC + SB + TTYPE + IS + "SCREEN" + IAC + SE, Parse::Data,
       "", false, false, false, false, "SCREEN"},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    f.Accept({true, true});
    ByteBuffer opening;
    f.Open(opening);
    Output ignored;
    Feed(f, c.in, ignored);
    const TelnetLineState s = f.SaveState();
    // True even for the empty input, because Open alone has already sent requests.
    EXPECT_TRUE(s.Spoken) << c.what;
    EXPECT_TRUE(s.AcceptBinary && s.AcceptTerminalType) << c.what;
    EXPECT_EQ(s.ParseState, c.parse) << c.what;
    EXPECT_EQ(std::string(s.Sub.begin(), s.Sub.end()), c.sub) << c.what;
    EXPECT_EQ(s.AfterCr, c.afterCr) << c.what;
    EXPECT_EQ(s.BinaryIn(), c.binaryIn) << c.what;
    EXPECT_EQ(s.BinaryOut(), c.binaryOut) << c.what;
    EXPECT_EQ(s.TerminalTypeAsked, c.typeAsked) << c.what;
    EXPECT_EQ(s.TerminalType, c.type) << c.what;
    // The opening's requests are on record as asked for until answered.
    EXPECT_NE(s.Of(ECHO_[0]).Ours, Side::Unknown) << c.what;
    EXPECT_EQ(TelnetLineState::Decode(s.Encode()), s) << c.what;
  }
  // A line without telnet.
  EXPECT_EQ(TelnetLineState::Decode(TelnetLineState{}.Encode()), TelnetLineState{});
}

// Takes a std::string so that a blob can hold NULs. These are added by count, as a plain literal
// would end at the first one.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(TelnetState, ABlobEncodeDidNotWriteIsRefused) {
  // A state with something in every field, and its blob:
  //   T L 1 | flags | parse verb | sub length, bytes | options (2 bytes), 4 each | type length,
  //   bytes
  TelnetLineState full;
  full.Spoken = true;
  full.AcceptBinary = full.AcceptTerminalType = true;
  full.ParseState = TelnetLineState::Parse::Sub;
  full.Sub = {24, 0, 'x'};
  full.TerminalTypeAsked = true;
  full.Options = {{0, TelnetLineState::Side::Yes, TelnetLineState::Side::WantYes, 2},
                  {24, TelnetLineState::Side::No, TelnetLineState::Side::Yes, 3}};
  full.TerminalType = "vt100";
  // The starting point for the damaged blobs below. It must decode to the same state first, or
  // their refusals would prove nothing.
  const std::vector<uint8_t> good = full.Encode();
  ASSERT_EQ(TelnetLineState::Decode(good), full);
  const std::string head = "TL\x01\x17\x03";  // flags: spoken, both accepted, type asked; in Sub
  ASSERT_EQ(std::string(good.begin(), good.begin() + 5), head);

  // Cut anywhere, it is refused.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(TelnetLineState::Decode({good.data(), n})) << "cut to " << n << " bytes";

  // Copies the valid blob and changes one byte, so a refusal can be put down to that byte.
  auto with = [&](size_t at, uint8_t b) {
    std::vector<uint8_t> v = good;
    v[at] = b;
    return v;
  };
  // Offsets follow from the three Sub bytes and two options: the Sub length is at 6, the option
  // count at 6 + 1 + 3 = 10, the first option at 12 and the type length at 12 + 8 = 20.
  const size_t sub = 6, options = sub + 1 + 3, firstOption = options + 2, type = firstOption + 8;
  // Confirms the computed offsets against the length of "vt100". If the layout moved, the patches
  // below would hit other bytes and might be refused for the wrong reason.
  ASSERT_EQ(good[type], 5);
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
  };
  const std::string noOptions = std::string("\0\0", 2), noType(1, '\0');
  // Fields must agree with each other as well as be in range. A verb is allowed only in the Option
  // state and Sub bytes only inside a subnegotiation; clearing the spoken flag (0x17 to 0x16)
  // makes the remaining telnet state invalid. Setting the second option's number to 0 repeats the
  // first, so duplicates are refused along with wrong order. The count bytes 01 01 make 257, one
  // above the limit, and 0x29 announces a 41-character name.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"another magic", with(0, 'X')},
      {"a later version", with(2, 2)},
      {"version 0", with(2, 0)},
      {"an unknown flag", with(3, 0x57)},
      {"a parse state past the last", with(4, 5)},
      {"a verb outside a negotiation", with(5, 0xFB)},
      {"a verb that is none",
       Bytes("TL\x01\x01\x02\x01" + std::string(1, '\0') + noOptions + noType)},
      {"subnegotiation bytes outside one",
       Bytes("TL\x01\x01" + std::string(2, '\0') + "\x01x" + noOptions + noType)},
      {"an overflow outside one", Bytes("TL\x01\x21" + std::string(3, '\0') + noOptions + noType)},
      {"a subnegotiation longer than is kept",
       Bytes("TL\x01\x01\x03" + std::string(1, '\0') + "\x41" + std::string(65, 'x') + noOptions +
             noType)},
      {"a length past the end", with(sub, 200)},
      {"more than 256 options", Bytes("TL\x01\x01" + std::string(3, '\0') + "\x01\x01" + noType)},
      {"an option count past the end", with(options, 200)},
      {"options out of order", with(firstOption + 4, 0)},
      {"a side past the last", with(firstOption + 1, 4)},
      {"an option that says nothing",
       Bytes("TL\x01\x01" + std::string(3, '\0') + "\x01" + std::string(1, '\0') + "\x05" +
             std::string(3, '\0') + noType)},
      {"a type too long",
       Bytes("TL\x01\x01" + std::string(3, '\0') + noOptions + "\x29" + std::string(41, 'a'))},
      {"a type with a control byte", with(type + 1, 0x1b)},
      {"a type with a high byte", with(type + 2, 0xe9)},
      {"a byte left over",
       [&] {
         // Decoding has to use up the whole blob, so even one extra zero after a valid state is
         // refused.
         auto v = good;
         v.push_back(0);
         return v;
       }()},
      {"telnet state on a line without telnet", with(3, 0x16)},
  };
  // Decode reports only that it refused, not why, so the description is what identifies a failing
  // case.
  for (const Case& c : cases) EXPECT_FALSE(TelnetLineState::Decode(c.blob)) << c.what;
}

}  // namespace
}  // namespace tovrix
