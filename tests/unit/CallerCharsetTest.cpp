#include "platform/line/CallerCharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

std::string Encode(const std::string& bytes) {
  Utf8Encoder e;
  ByteBuffer out;
  for (unsigned char c : bytes) e.Append(out, c);
  return std::string(out.begin(), out.end());
}

std::string Decode(Utf8Decoder& d, const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes)
    if (const int k = d.Take(c); k >= 0) out.push_back(static_cast<char>(k));
  return out;
}

TEST(CallerCharset, CodePageBytesBecomeTheirGlyphs) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Abc 123~", "Abc 123~"},
      {"controls and DEL", std::string("\0\x01\x07\x08\r\n\x1b\x1f\x7f", 9),
       std::string("\0\x01\x07\x08\r\n\x1b\x1f\x7f", 9)},
      {"an escape sequence", "\x1b[2J\x1b[1;33;44m\x1b[6n", "\x1b[2J\x1b[1;33;44m\x1b[6n"},
      {"box drawing", "\xc4\xb3\xda\xbf\xc0\xd9\xcd\xba", "─│┌┐└┘═║"},
      {"blocks and shades", "\xdb\xb0\xb1\xb2\xdc\xdf", "█░▒▓▄▀"},
      {"Nordic letters", "\x91\x92\x86\x8f\x9b\x9d", "æÆåÅøØ"},
      {"currency sign and others", "\xaf\x84\x94\x81\xe1\xf8\xff", "¤äöüß°\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.what;
}

TEST(CallerCharset, EveryUpperHalfByteComesBackFromItsGlyph) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    Utf8Decoder d;
    const std::string glyph = Encode(std::string(1, static_cast<char>(b)));
    EXPECT_GE(glyph.size(), 2u) << b;
    EXPECT_EQ(Decode(d, glyph), std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(CallerCharset, KeysInUtf8BecomeCodePageBytes) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"ASCII and controls", "q\r\x1b[A\x08\x7f", "q\r\x1b[A\x08\x7f"},
      {"letters the page holds", "ø Å é", "\x9b \x8f \x82"},
      {"a look-alike", "β", "\xe1"},
      {"characters the page lacks", "a€b😀c", "abc"},
      {"glyphs of control codes", "☺♥⌂x", "x"},
      {"overlong forms", "\xc0\x80\xc1\x81\xe0\x80\x80\xf0\x80\x80\x80k", "k"},
      {"surrogates and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80z", "z"},
      {"stray continuation bytes", "\x80\xbf" "a\xa0", "a"},
      {"a sequence cut short keeps the next key", "\xc3" "a\xe2\x94" "b\xe2\xc3\xb8", "ab\x9b"},
      {"bytes that never start a sequence", "\xfe\xff" "d", "d"},
  };
  for (const Case& c : cases) {
    Utf8Decoder d;
    EXPECT_EQ(Decode(d, c.in), c.out) << c.what;
  }
  // A character split over reads still decodes, wherever the cut falls.
  const std::string text = "aø─😀ÅZ";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Decoder d;
    std::string keys = Decode(d, text.substr(0, cut));
    keys += Decode(d, text.substr(cut));
    EXPECT_EQ(keys, "a\x9b\xc4\x8fZ") << cut;
  }
}

TEST(CallerCharset, SettingValues) {
  struct Case {
    const char* value;
    bool ok;
    CallerCharset charset;
  };
  const std::vector<Case> cases = {
      {nullptr, true, CallerCharset::CodePage}, {"", true, CallerCharset::CodePage},
      {"cp437", true, CallerCharset::CodePage}, {"CP437", true, CallerCharset::CodePage},
      {"utf-8", true, CallerCharset::Utf8},     {"UTF-8", true, CallerCharset::Utf8},
      {"utf8", true, CallerCharset::Utf8},      {"Utf8", true, CallerCharset::Utf8},
      {"latin1", false, {}},                    {"utf-16", false, {}},
      {"utf 8", false, {}},                     {" utf8", false, {}},
  };
  for (const Case& c : cases) {
    CallerCharset got = c.charset == CallerCharset::Utf8 ? CallerCharset::CodePage : CallerCharset::Utf8;
    EXPECT_EQ(ParseCallerCharset(c.value, got), c.ok) << (c.value ? c.value : "(unset)");
    if (c.ok) {
      EXPECT_EQ(got, c.charset) << (c.value ? c.value : "(unset)");
    }
  }
}

}  // namespace
}  // namespace tovrix
