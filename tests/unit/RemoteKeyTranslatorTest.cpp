#include "platform/line/RemoteKeyTranslator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

constexpr uint64_t kWait = RemoteKeyTranslator::kEscWaitMs;

std::string Drain(RemoteKeyTranslator& t) {
  std::string keys;
  while (t.HasKey()) keys.push_back(static_cast<char>(t.NextKey()));
  return keys;
}

// Feeds bytes read at one moment, then a look that finds nothing more.
std::string Feed(RemoteKeyTranslator& t, const std::string& bytes, uint64_t atMs) {
  for (unsigned char b : bytes) t.Take(b, atMs);
  t.Poll(atMs);
  return Drain(t);
}

// The stream in two reads, the second gapMs after the first, and then the line
// falls quiet: the keys the program gets.
std::string Split(const std::string& stream, size_t cut, uint64_t gapMs) {
  RemoteKeyTranslator t;
  std::string keys = Feed(t, stream.substr(0, cut), 1000);
  // The last look before the second read comes finds nothing yet.
  t.Poll(1000 + gapMs);
  keys += Drain(t);
  keys += Feed(t, stream.substr(cut), 1000 + gapMs);
  t.Poll(1000 + gapMs + 10 * kWait);
  return keys + Drain(t);
}

std::string Visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B)
      out += "<ESC>";
    else if (c < 32 || c > 126)
      out += "<" + std::to_string(c) + ">";
    else
      out += static_cast<char>(c);
  }
  return out;
}

const std::string ESC = "\x1b";

TEST(RemoteKeyTranslator, KeysBecomeTheFormsTheBrowserKnowsWhereverTheReadsSplit) {
  struct Case {
    const char* what;
    std::string bytes, keys;
  };
  const std::string home = ESC + "[H", end = ESC + "[K";
  const std::vector<Case> cases = {
      {"Home, VT220", ESC + "[1~", home},
      {"Home, rxvt", ESC + "[7~", home},
      {"Home, application mode", ESC + "OH", home},
      {"End, VT220", ESC + "[4~", end},
      {"End, rxvt", ESC + "[8~", end},
      {"End, xterm", ESC + "[F", end},
      {"End, application mode", ESC + "OF", end},
      {"arrows, application mode", ESC + "OA" + ESC + "OB" + ESC + "OC" + ESC + "OD",
       ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D"},
      {"the browser's own forms",
       ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D" + ESC + "[H" + ESC + "[K",
       ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D" + ESC + "[H" + ESC + "[K"},
      {"Insert, Delete, PgUp, PgDn",
       ESC + "[2~" + "a" + ESC + "[3~" + "b" + ESC + "[5~" + "c" + ESC + "[6~", "abc"},
      {"function keys",
       ESC + "OP" + ESC + "OQ" + ESC + "OR" + ESC + "OS" + ESC + "[15~" + ESC + "[24~" + ESC +
           "[[A" + ESC + "[[E" + "x",
       "x"},
      {"modified keys",
       ESC + "[1;5A" + ESC + "[1;2H" + ESC + "[1;5F" + ESC + "[3;5~" + ESC + "[1;2P" + ESC + "O5P" +
           ESC + "[Z" + ESC + "[27;5;13~" + "y",
       "y"},
      {"a paste keeps its text", ESC + "[200~Sysop" + ESC + "[201~", "Sysop"},
      {"focus reports", ESC + "[I" + ESC + "[O" + "z", "z"},
      {"mouse reports",
       ESC + "[<0;10;5M" + ESC + "[<0;10;5m" + ESC + "[M !!" + ESC + "[M\x20\xff\xa0" + "q", "q"},
      {"terminal reports", ESC + "[24;1R" + ESC + "[?1;2c" + ESC + "[>0;276;0c" + ESC + "[0n" + "Q",
       "Q"},
      {"DEL is Backspace",
       "ab\x7f"
       "c\x7f",
       "ab\bc\b"},
      {"code-page bytes pass", "\x9b\x86\xff\x80 1", "\x9b\x86\xff\x80 1"},
      {"ESC before a key that starts nothing", ESC + "x" + ESC + "\r" + ESC + "\x7f" + ESC + " ",
       ESC + "x" + ESC + "\r" + ESC + "\b" + ESC + " "},
      {"ESC ESC: the second starts afresh", ESC + ESC + "[B" + ESC + ESC + ESC + "OA",
       ESC + ESC + "[B" + ESC + ESC + ESC + "[A"},
      // A control byte cannot be inside a sequence: what was held goes, the byte counts.
      {"a control byte ends a sequence", ESC + "[1\rX" + ESC + "O\tY" + ESC + "[M !\rZ",
       "\rX\tY\rZ"},
      {"an ESC ends a sequence", ESC + "[2" + ESC + "[B" + ESC + "O" + ESC + "OH",
       ESC + "[B" + home},
      {"a DEL ends a sequence", ESC + "[3\x7f", "\b"},
      {"an upper-half byte ends a sequence", ESC + "[1\x9b", "\x9b"},
      {"a long sequence", ESC + "[" + std::string(30, '1') + "~" + "k", "k"},
      // Past the limit a run is noise, not a sequence; its bytes count from there.
      {"a run past the limit", ESC + "[" + std::string(31, '1') + "~" + "k", "1~k"},
      {"the letters of a sequence never act alone", ESC + "[1;5H" + "H", "H"},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      // Closer together than the wait, the halves are one stream.
      EXPECT_EQ(Visible(Split(c.bytes, cut, kWait - 1)), Visible(c.keys))
          << c.what << ", cut at " << cut;
    }
  }
}

TEST(RemoteKeyTranslator, ALoneEscIsAKeyOnceItsWaitIsOver) {
  RemoteKeyTranslator t;
  EXPECT_EQ(t.DueMs(), RemoteKeyTranslator::kNoDeadline);
  EXPECT_EQ(Feed(t, ESC, 100), "");
  EXPECT_EQ(t.DueMs(), 100 + kWait);
  t.Poll(100 + kWait - 1);
  EXPECT_EQ(Drain(t), "");
  t.Poll(100 + kWait);
  EXPECT_EQ(Visible(Drain(t)), "<ESC>");
  EXPECT_EQ(t.DueMs(), RemoteKeyTranslator::kNoDeadline);

  // Split after the ESC by more than the wait: the ESC is a key, the rest plain bytes.
  EXPECT_EQ(Visible(Split(ESC + "[1~", 1, kWait)), "<ESC>[1~");
  EXPECT_EQ(Visible(Split(ESC + "OA", 1, kWait)), "<ESC>OA");
  // Bytes read together arrived together, however late the read.
  t.Take(0x1B, 0);
  t.Take('[', 5000);
  t.Take('B', 5000);
  EXPECT_EQ(Visible(Drain(t)), "<ESC>[B");
}

// Each byte gapMs after the one before, with a look between them, then quiet.
std::string Slow(const std::string& stream, uint64_t gapMs) {
  RemoteKeyTranslator t;
  std::string keys;
  uint64_t now = 1000;
  for (unsigned char b : stream) {
    t.Take(b, now);
    t.Poll(now + gapMs - 1);  // the last look before the next byte
    keys += Drain(t);
    now += gapMs;
  }
  t.Poll(now + 10 * kWait);
  return keys + Drain(t);
}

TEST(RemoteKeyTranslator, AStartThatNothingFinishesIsTypedKeys) {
  struct Case {
    const char* what;
    std::string keys, got;
  };
  const std::vector<Case> cases = {
      // Alt-[ or a paste and then a key by hand: the bytes, for the browser's rules.
      {"ESC [ 3 together, H after a pause", Split(ESC + "[3H", 3, kWait), "<ESC>[3H"},
      {"ESC [ 1 together, H after a pause", Split(ESC + "[1H", 3, kWait), "<ESC>[1H"},
      {"ESC [ 1 ~ at once is Home", Split(ESC + "[1~", 4, 0), "<ESC>[H"},
      {"ESC O, a pause, D", Split(ESC + "OD", 2, kWait), "<ESC>OD"},
      {"a half report, a pause, its rest", Split(ESC + "[24;1R", 4, kWait), "<ESC>[24;1R"},
      {"a mouse report cut short", Split(ESC + "[M !", 5, kWait), "<ESC>[M !"},
      // Its rest, after the pause, a key of its own: a DEL is Backspace as ever.
      {"and its rest", Split(ESC + "[M !\x7f", 5, kWait), "<ESC>[M !<8>"},
      {"ESC [ [ and a pause", Split(ESC + "[[A", 3, kWait), "<ESC>[[A"},
      // The wait runs from the last byte: a slow line's sequence still decodes.
      {"Home byte by byte, just inside the wait", Slow(ESC + "[1~", kWait), "<ESC>[H"},
      {"F5 byte by byte", Slow(ESC + "[15~", kWait), ""},
      {"End in application mode, slowly", Slow(ESC + "OF", kWait), "<ESC>[K"},
      {"a key by hand after each byte", Slow(ESC + "[1~", kWait + 1), "<ESC>[1~"},
  };
  for (const Case& c : cases) EXPECT_EQ(Visible(c.keys), c.got) << c.what;

  RemoteKeyTranslator t;
  t.Take(0x1B, 100);
  t.Take('[', 140);
  EXPECT_EQ(t.DueMs(), 140 + kWait);
  t.Take('3', 180);
  EXPECT_EQ(t.DueMs(), 180 + kWait);
  t.Poll(180 + kWait - 1);
  EXPECT_FALSE(t.HasKey());
  t.Poll(180 + kWait);
  EXPECT_EQ(Visible(Drain(t)), "<ESC>[3");
  EXPECT_EQ(t.DueMs(), RemoteKeyTranslator::kNoDeadline);
}

TEST(RemoteKeyTranslator, AReportWaitedForPassesRawAndItsLateRestIsRemoved) {
  const std::string report = ESC + "[24;1R";
  // The mode goes off after `cut` bytes of the report: those went out as they came,
  // the rest never becomes keys, and what follows is read as usual.
  for (size_t cut = 0; cut <= report.size(); ++cut) {
    RemoteKeyTranslator t;
    t.PassRaw(true);
    std::string keys = Feed(t, report.substr(0, cut), 0);
    t.PassRaw(false);
    keys += Feed(t, report.substr(cut), 2000);
    keys += Feed(t, "Y\r", 2000);
    t.Poll(10000);
    keys += Drain(t);
    EXPECT_EQ(Visible(keys), Visible(report.substr(0, cut) + "Y\r")) << "cut at " << cut;
  }

  struct Case {
    const char* what;
    std::string raw, after, keys;
  };
  const std::vector<Case> cases = {
      {"an echoed request", ESC + "[", "6n\b\b\b\b", ESC + "[\b\b\b\b"},
      {"a terminal that answers otherwise", "X", ESC + "[B", "X" + ESC + "[B"},
      {"ESC then a key", ESC, "Y", ESC + "Y"},
      // Nothing raw is changed or held: DEL, ESC and a whole Home key as they came.
      {"raw bytes", "\x7f" + ESC + "[1~" + ESC, "", "\x7f" + ESC + "[1~" + ESC},
  };
  for (const Case& c : cases) {
    RemoteKeyTranslator t;
    t.PassRaw(true);
    std::string keys;
    for (unsigned char b : c.raw) {
      t.Take(b, 0);
      keys += Drain(t);  // each byte at once, before the next
    }
    t.PassRaw(false);
    keys += Feed(t, c.after, 3000);
    t.Poll(10000);
    keys += Drain(t);
    EXPECT_EQ(Visible(keys), Visible(c.keys)) << c.what;
  }

  // A lone ESC held when the wait begins goes out at once.
  RemoteKeyTranslator t;
  Feed(t, ESC, 0);
  t.PassRaw(true);
  EXPECT_EQ(Visible(Drain(t)), "<ESC>");
  EXPECT_EQ(t.DueMs(), RemoteKeyTranslator::kNoDeadline);
  t.Take('[', 1);
  t.PassRaw(false);
  EXPECT_EQ(Visible(Drain(t)), "[");
  EXPECT_EQ(Feed(t, "2;1R", 1000), "");
}

TEST(RemoteKeyTranslator, DroppingInputRemovesTheRestOfASequence) {
  struct Case {
    const char* what;
    std::string before, after, keys;
  };
  const std::vector<Case> cases = {
      {"keys not yet taken", "ab", "c", "c"},
      {"a held ESC", ESC, "[24;1R" + std::string("x"), "x"},
      {"a held ESC before a key", ESC, "x", "x"},
      {"half a report", ESC + "[24", ";1R" + std::string("x"), "x"},
      {"half a mouse report", ESC + "[M ", "!!x", "x"},
      {"nothing held", "", "y" + ESC + "[B", "y" + ESC + "[B"},
  };
  for (const Case& c : cases) {
    RemoteKeyTranslator t;
    for (unsigned char b : c.before) t.Take(b, 0);
    t.Drop();
    EXPECT_EQ(t.DueMs(), RemoteKeyTranslator::kNoDeadline) << c.what;
    std::string keys = Feed(t, c.after, 3000);
    t.Poll(10000);
    keys += Drain(t);
    EXPECT_EQ(Visible(keys), Visible(c.keys)) << c.what;
  }
}

}  // namespace
}  // namespace tovrix
