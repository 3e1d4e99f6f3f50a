// The loan's messages as both programs encode and decode them: every message
// comes back as it went, however the bytes are split, and every malformed one is
// an error that says what is wrong.
#include "platform/line/LoanProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tovrix::loan {
namespace {

// A literal passed here becomes a std::string first and so ends at its first zero byte; data with
// zeros needs an explicit length.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A message of type t, version v, with the body given (its length as it is).
std::vector<uint8_t> Framed(uint8_t t, const std::string& body, uint8_t v = kVersion) {
  // The header is eight bytes: four of magic, the type, the version and the body's length, low
  // byte first. A body of 300 bytes gives 0x2C 0x01.
  std::vector<uint8_t> out = Bytes("TXLN");
  out.push_back(t);
  out.push_back(v);
  out.push_back(static_cast<uint8_t>(body.size()));
  out.push_back(static_cast<uint8_t>(body.size() >> 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A field is a two-byte length, low byte first, and then its bytes: "ab" becomes 2, 0, 'a', 'b'.
std::string Field(const std::string& s) {
  return std::string{static_cast<char>(s.size()), static_cast<char>(s.size() >> 8)} + s;
}

// A grant's body: kind, descriptors, flags, reserved, then the three fields.
std::string GrantBody(int kind, int fds, int flags, const std::string& state = "",
                      const std::string& pending = "", const std::string& line = "stdio",
                      int reserved = 0) {
  // Listing the characters one by one keeps the zero bytes, which a plain literal would end at.
  // The default arguments give empty state and pending fields, so a test need name only what it
  // changes.
  return std::string{static_cast<char>(kind), static_cast<char>(fds), static_cast<char>(flags),
                     static_cast<char>(reserved)} +
         Field(state) + Field(pending) + Field(line);
}

// The message without its last n bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t n) {
  // The min keeps a cut larger than the message from reaching back before its beginning.
  bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(std::min(n, bytes.size())), bytes.end());
  return bytes;
}

// What a whole input came to: the messages decoded, the error that ended it, if any, and whether
// bytes of an unfinished message were left over.
struct Outcome {
  std::vector<Message> messages;
  std::string error;
  bool incomplete = false;
};

// Feeds bytes in pieces of `step` and collects what comes out.
Outcome Decode(const std::vector<uint8_t>& bytes, size_t step) {
  Decoder d;
  Outcome o;
  // The last piece may be shorter than step; step itself must not be 0, or the loop would not
  // advance.
  for (size_t at = 0; at < bytes.size(); at += step) {
    d.Feed(std::span<const uint8_t>(bytes).subspan(at, std::min(step, bytes.size() - at)));
    // One piece can complete several messages, so Next is called until it has no more to give, and
    // only then is the next piece fed.
    for (;;) {
      Message m;
      const Decoder::Result r = d.Next(m, o.error);
      if (r == Decoder::Result::Message) o.messages.push_back(m);
      // Returning here leaves incomplete false, so an error and an unfinished message stay
      // distinct outcomes.
      if (r == Decoder::Result::Error) return o;
      if (r != Decoder::Result::Message) break;
    }
  }
  o.incomplete = d.Buffered() > 0;
  return o;
}

TEST(LoanProtocol, MessagesComeBackAsTheyWentInAnyPieces) {
  Grant socket;
  socket.Kind = LineKind::Socket;
  socket.Telnet = true;
  // Holds 0 and 255 on purpose, so that an encoder treating either byte specially would be caught.
  socket.TelnetState = {1, 0, 255, 250, 7};
  socket.Pending = Bytes("x\xff\xfd");  // raw bytes, a command begun among them
  socket.Line = "stdio (socket), telnet";
  Grant pipes;
  pipes.Kind = LineKind::PipePair;
  pipes.Line = "stdio (pipe pair)";
  Return back;
  // Eight different bytes, so any two swapped in encoding or decoding would change the value.
  back.BytesToCaller = 0x1122334455667788ULL;
  back.BytesFromCaller = 42;
  back.TelnetState = {9, 8, 7};
  // The default Return and the empty reason cover messages whose fields have no bytes.
  const std::vector<Message> all = {
      Ask{}, socket,   pipes,      Refusal{"the line is lent to pid 12 already"},
      back,  Return{}, Refusal{""}};
  std::vector<uint8_t> stream;
  for (const Message& m : all) {
    const std::vector<uint8_t> one = Encode(m);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  // Single bytes split the stream at every possible place, 3 falls out of step with the fields, 8
  // is the size of a header, and the last size delivers all messages at once.
  for (size_t step : {size_t{1}, size_t{3}, size_t{8}, stream.size()}) {
    const Outcome o = Decode(stream, step);
    EXPECT_EQ(o.error, "") << "in pieces of " << step;
    // Compares kinds, contents and order together.
    EXPECT_EQ(o.messages, all) << "in pieces of " << step;
    EXPECT_FALSE(o.incomplete);
  }
}

TEST(LoanProtocol, MalformedMessagesAreErrorsThatSayWhat) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;  // a part of the error; empty: the message is incomplete, no error
  };
  // In these cases type 1 is an ask, 2 a grant, 3 a refusal and 4 a return, and a grant's first
  // byte is 1 for a socket, 2 for a terminal and 3 for a pipe pair. The grant given as a raw
  // literal passes its length, 8, because it contains zero bytes: its state field claims 5 bytes
  // where only 2 follow.
  const std::vector<Case> cases = {
      {"another protocol", Bytes("GET / HTTP/1.0\r\n"), "not a loan message"},
      {"a wrong magic, seen before the header is whole", Bytes("TXLX"), "not a loan message"},
      {"no such type", Framed(9, ""), "no message type 9"},
      {"another version", Framed(1, "", 2), "protocol version 2, this program speaks 1"},
      {"a body past the limit", Framed(1, std::string(kMaxBody + 1, 'x')), "more than 8192"},
      {"an ask with a body", Framed(1, "x"), "1 bytes left over"},
      {"a grant of no kind", Framed(2, GrantBody(0, 1, 0)), "no line kind 0"},
      {"a grant of kind 4", Framed(2, GrantBody(4, 1, 0)), "no line kind 4"},
      {"a socket with two descriptors", Framed(2, GrantBody(1, 2, 0)),
       "a socket with 2 descriptors"},
      {"a pipe pair with one", Framed(2, GrantBody(3, 1, 0)), "a pipe pair with 1 descriptors"},
      {"a terminal with none", Framed(2, GrantBody(2, 0, 0)), "a terminal with 0 descriptors"},
      {"unknown flags", Framed(2, GrantBody(1, 1, 2)), "unknown flags"},
      {"a reserved byte set", Framed(2, GrantBody(1, 1, 0, "", "", "x", 1)), "unknown flags"},
      {"a telnet state without telnet", Framed(2, GrantBody(1, 1, 0, "s")),
       "a telnet state on a line without telnet"},
      {"more pending bytes than the door's buffer",
       Framed(2, GrantBody(1, 1, 0, "", std::string(1025, 'k'))),
       "the pending bytes of 1025 bytes, more than 1024"},
      {"a line description with a control byte", Framed(2, GrantBody(1, 1, 0, "", "", "a\nb")),
       "the line's description holds control bytes"},
      {"a field longer than the body",
       Framed(2, std::string("\x01\x01\x00\x00\x05\x00"
                             "ab",
                             8)),
       "the body ends inside the telnet state"},
      {"a grant cut inside its fixed part", Framed(2, "\x01\x01"),
       "the body ends inside the flags"},
      {"a byte after the fields", Framed(2, GrantBody(1, 1, 0) + "z"), "1 bytes left over"},
      {"a refusal with a control byte", Framed(3, "no\x1b[2J"), "the reason holds control bytes"},
      {"a refusal past its limit", Framed(3, std::string(kMaxReason + 1, 'r')),
       "a reason of 513 bytes"},
      {"a return cut short", Framed(4, std::string(12, '\0')),
       "the body ends inside the bytes read"},
      {"a header alone", Bytes("TXLN\x01\x01"), ""},
      {"a body not yet whole", Cut(Framed(3, "why"), 1), ""},
  };
  for (const Case& c : cases) {
    // Byte by byte, the decoder sees each message at every stage of completeness, and must neither
    // report an error for one that is merely unfinished nor miss one.
    const Outcome o = Decode(c.bytes, 1);
    if (c.error.empty()) {
      EXPECT_EQ(o.error, "") << c.what;
      EXPECT_TRUE(o.incomplete) << c.what;
      EXPECT_TRUE(o.messages.empty()) << c.what;
    } else {
      // Only part of the text is compared, so the rest of the wording may change.
      EXPECT_NE(o.error.find(c.error), std::string::npos) << c.what << ": " << o.error;
      EXPECT_TRUE(o.messages.empty()) << c.what;
    }
  }
}

// The version check makes an exception for refusals: an ask of version 2 is an error in the cases
// above, while this refusal is decoded.
TEST(LoanProtocol, ARefusalOfAnotherVersionIsStillUnderstood) {
  // A line that speaks another version can always say so.
  const Outcome o = Decode(Framed(3, "this tovrix-line speaks version 2", 2), 64);
  // Asserted rather than expected, because the next line reads the first element.
  ASSERT_EQ(o.messages.size(), 1u) << o.error;
  EXPECT_EQ(std::get<Refusal>(o.messages[0]).Reason, "this tovrix-line speaks version 2");
}

TEST(LoanProtocol, AnErrorStopsTheConnection) {
  // Once out of step, nothing after is taken for a message, not even a good one.
  std::vector<uint8_t> bytes = Framed(9, "");
  const std::vector<uint8_t> good = Encode(Ask{});
  bytes.insert(bytes.end(), good.begin(), good.end());
  // Everything goes in as one piece, so the good ask is already buffered when the error is
  // reported.
  const Outcome o = Decode(bytes, bytes.size());
  EXPECT_NE(o.error, "");
  EXPECT_TRUE(o.messages.empty());
}

TEST(LoanProtocol, WhatGoesOutAlwaysDecodes) {
  // Fields past their limits are cut, control bytes in texts become '?'.
  Grant g;
  g.Kind = LineKind::Terminal;
  g.Pending.assign(kMaxPending + 10, 'p');
  // The newline lies past the limit and is cut off with the extra characters, so no '?' appears in
  // the result checked below.
  g.Line = std::string(kMaxLineText + 5, 'L') + "\n";
  // The tab comes second, well inside the limit, so it survives the cut and must be replaced.
  Refusal r{"a\tb" + std::string(kMaxReason, 'r')};
  for (const Message& m : std::vector<Message>{g, r}) {
    // Decoding without an error shows that the encoder keeps to the limits the decoder enforces.
    const Outcome o = Decode(Encode(m), 7);
    ASSERT_EQ(o.messages.size(), 1u) << o.error;
  }
  const Grant back = std::get<Grant>(Decode(Encode(g), 7).messages[0]);
  EXPECT_EQ(back.Pending.size(), kMaxPending);
  EXPECT_EQ(back.Line, std::string(kMaxLineText, 'L'));
  // The first four characters are enough to show the replacement: "a\tbr" has become "a?br".
  EXPECT_EQ(std::get<Refusal>(Decode(Encode(r), 7).messages[0]).Reason.substr(0, 4), "a?br");
}

}  // namespace
}  // namespace tovrix::loan
