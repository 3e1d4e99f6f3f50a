/*
 * Feeds timed chunks of bytes to a KeyDecoder and checks the keys it gives out: terminal
 * sequences, UTF-8, line ends and plain bytes. Most cases go through Decode, which plays the
 * chunks on a made-up clock, so no test sleeps. The timing cases cut a sequence at different gaps
 * to show when held bytes still join what follows and when they are released as keys of their own.
 * The last tests drive the decoder by hand at the edge of its wait, and check which sequences
 * yield no key.
 */
#include "platform/unix/KeyDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrix {
namespace {

// Bytes that arrive together, and when; the times within one case must not run backwards.
struct Chunk {
  std::string bytes;
  uint64_t atMs;
};

// Feeds the chunks, settles whatever still waits well after the last one, and
// returns the keys as the program reads them (extended keys as 0 and the scan code).
std::vector<int> Decode(const std::vector<Chunk>& chunks, bool lfIsEnter = false) {
  KeyDecoder d(lfIsEnter);
  std::vector<int> keys;
  uint64_t last = 0;
  // An extended key adds two entries and a plain key one, so the up arrow reads {0, 72}, while a
  // typed zero byte is a single 0.
  auto drain = [&] {
    while (d.HasKey()) {
      const Key k = d.TakeKey();
      if (k.extended) keys.push_back(0);
      keys.push_back(k.code);
    }
  };
  for (const Chunk& c : chunks) {
    // Time moves on before the new bytes go in, so a wait that has run out is settled first. With
    // ESC at 0 and "[A" at 80, this tick releases 27, and the rest arrives as '[' and 'A'.
    d.Tick(c.atMs);
    d.Feed(c.bytes, c.atMs);
    drain();
    last = c.atMs;
  }
  d.Tick(last + 1000);
  drain();
  return keys;
}

std::vector<int> Decode(const std::string& bytes, bool lfIsEnter = false) {
  return Decode({{bytes, 0}}, lfIsEnter);
}

TEST(KeyDecoderTest, SequencesBecomeExtendedKeys) {
  struct Case {
    const char* bytes;
    int scan;
  };
  const std::vector<Case> cases =
      {
          {"\x1b[A", 72},    {"\x1b[B", 80},    {"\x1b[C", 77},    {"\x1b[D", 75},
          {"\x1bOA", 72},    {"\x1bOB", 80},    {"\x1bOC", 77},    {"\x1bOD", 75},
          {"\x1b[H", 71},    {"\x1b[F", 79},    {"\x1bOH", 71},    {"\x1bOF", 79},
          {"\x1b[1~", 71},   {"\x1b[7~", 71},   {"\x1b[4~", 79},   {"\x1b[8~", 79},
          {"\x1b[2~", 82},   {"\x1b[3~", 83},   {"\x1b[5~", 73},   {"\x1b[6~", 81},
          {"\x1bOP", 59},    {"\x1bOQ", 60},    {"\x1bOR", 61},    {"\x1bOS", 62},
          {"\x1b[11~", 59},  {"\x1b[12~", 60},  {"\x1b[13~", 61},  {"\x1b[14~", 62},
          {"\x1b[15~", 63},  {"\x1b[17~", 64},  {"\x1b[18~", 65},  {"\x1b[19~", 66},
          {"\x1b[20~", 67},  {"\x1b[21~", 68},  {"\x1b[[A", 59},   {"\x1b[[E", 63},
          {"\x1b[1;5A", 72}, {"\x1b[1;2P", 59}, {"\x1b[3;5~", 83},  // modifiers ignored
      };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes), (std::vector<int>{0, c.scan})) << "sequence ESC" << (c.bytes + 1);
}

TEST(KeyDecoderTest, PlainBytes) {
  struct Case {
    // A std::string, not a C string, so that a case can hold a zero byte by giving its length.
    std::string bytes;
    bool lfIsEnter;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"aZ5 ", false, {'a', 'Z', '5', ' '}},
      {"\r", false, {13}},
      {"\x7f\b", false, {8, 8}},   // DEL is Backspace
      {"\n", false, {10}},         // a terminal's Ctrl-J stays itself
      {"y\n", true, {'y', 13}},    // a pipe's line end is Enter
      {"y\r\n", true, {'y', 13}},  // CR LF is one Enter
      {"\n\n", true, {13, 13}},
      {"\r\r\n", true, {13, 13}},
      {std::string("\x03\x00\x1a", 3), false, {3, 0, 26}},
      {"\xc3\xb8\xc3\x98\xc3\xa5", false, {0x9B, 0x9D, 0x86}},  // ø Ø å
      {"\xe2\x94\x80", false, {0xC4}},                          // ─
      {"\xe2\x82\xac!", false, {'!'}},                          // € has no byte: no key
      {"\x9b\x41", false, {0x9B, 'A'}},  // bytes that are no UTF-8 come as they are
      {"\xc3"
       "A",
       false,
       {0xC3, 'A'}},
      {"\xc0\xaf", false, {0xC0, 0xAF}},  // never a UTF-8 lead byte
      {"\xe0\x80\xaf", false, {}},        // overlong form: no key
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, c.lfIsEnter), c.keys) << c.bytes;
}

// The gaps bound the decoder's wait: 40 ms must still join ("split SS3") and 80 ms must not, so
// kSequenceWaitMs can only be changed within 41 to 80.
TEST(KeyDecoderTest, EscapeTiming) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"lone ESC", {{"\x1b", 0}}, {27}},
      {"split CSI", {{"\x1b", 0}, {"[", 10}, {"A", 20}}, {0, 72}},
      {"split number", {{"\x1b[1", 0}, {"5~", 30}}, {0, 63}},
      {"split SS3", {{"\x1bO", 0}, {"P", 40}}, {0, 59}},
      {"ESC, then a late [", {{"\x1b", 0}, {"[A", 80}}, {27, '[', 'A'}},
      {"unfinished CSI kept as keys", {{"\x1b[", 0}, {"x", 200}}, {27, '[', 'x'}},
      {"two ESCs", {{"\x1b\x1b", 0}}, {27, 27}},
      {"ESC, then an arrow", {{"\x1b\x1b[B", 0}}, {27, 0, 80}},
      {"Alt-key", {{"\x1bq", 0}}, {27, 'q'}},
      {"split UTF-8", {{"\xc3", 0}, {"\xa6", 5}}, {0x91}},
      {"broken UTF-8 settles", {{"\xc3", 0}}, {0xC3}},
      {"control key inside a sequence", {{"\x1b[\r", 0}}, {27, '[', 13}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.chunks), c.keys) << c.name;
}

TEST(KeyDecoderTest, LoneEscWaitsItsTime) {
  KeyDecoder d;
  d.Feed("\x1b", 1000);
  // One millisecond short of the wait the ESC is still held; at exactly the wait it is released.
  d.Tick(1000 + KeyDecoder::kSequenceWaitMs - 1);
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.Holding());
  d.Tick(1000 + KeyDecoder::kSequenceWaitMs);
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), (Key{27, false}));
  EXPECT_FALSE(d.Holding());

  d.Feed("\x1b[", 2000);
  d.Finish();  // the input ended: nothing is held back for ever
  EXPECT_EQ(d.TakeKey(), (Key{27, false}));
  EXPECT_EQ(d.TakeKey(), (Key{'[', false}));
  EXPECT_FALSE(d.HasKey());
}

TEST(KeyDecoderTest, NonKeySequencesAreDropped) {
  const std::vector<std::string> noise = {
      "\x1b[24;1R",                                                     // cursor position report
      "\x1b[?1;2c",                                                     // device attributes
      "\x1b[<0;10;5M",                                                  // mouse report
      "\x1b[G",        "\x1b[E",                                        // keypad 5
      "\x1b[99~",      "\x1b[Z", "\x1b[" + std::string(40, '1') + "~",  // runaway sequence
  };
  // The 'k' shows that the decoder is back to plain input after the dropped sequence; a leaked
  // byte would appear beside it.
  for (const std::string& s : noise) EXPECT_EQ(Decode(s + "k"), (std::vector<int>{'k'})) << s;
  // These SS3 sequences give plain keys, so no 0 comes before them: M is Enter, p and y are the
  // digits 0 and 9, j is '*'.
  EXPECT_EQ(Decode("\x1bOM\x1bOp\x1bOy\x1bOj"), (std::vector<int>{13, '0', '9', '*'}));
}

}  // namespace
}  // namespace tovrix
