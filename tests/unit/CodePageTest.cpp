/*
 * Checks the code page table in both directions and the UTF-8 written from it. The two directions
 * differ on purpose: each byte tested has a glyph, but glyphs of control codes do not turn back
 * into control bytes. Only for the upper half, 0x80 to 0xFF, must the round trip be exact.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <set>

namespace tovrix {
namespace {

TEST(Cp437Test, GlyphsAtTheBytesThatMatter) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  // Control bytes have their picture glyphs here, 0x1B being an arrow, whereas Utf8Encoder lets
  // ESC through as it is.
  const std::vector<Case> cases = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'Ç'},
      {0x81, U'ü'},      {0x82, U'é'},      {0x84, U'ä'},      {0x86, U'å'},      {0x8E, U'Ä'},
      {0x8F, U'Å'},      {0x91, U'æ'},      {0x92, U'Æ'},      {0x94, U'ö'},      {0x99, U'Ö'},
      {0x9A, U'Ü'},      {0x9B, U'ø'},      {0x9C, U'£'},      {0x9D, U'Ø'},      {0x9E, U'\u20A7'},
      {0x9F, U'ƒ'},      {0xA0, U'á'},      {0xA5, U'Ñ'},      {0xAE, U'«'},      {0xAF, U'¤'},
      {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xC5, U'\u253C'},
      {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE1, U'ß'},      {0xE6, U'µ'},
      {0xF0, U'\u2261'}, {0xF8, U'°'},      {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodePageToUnicode(c.byte), c.glyph) << "byte 0x" << std::hex << int(c.byte);
}

// Worked through for 0x9B: its glyph is U+00F8, whose bits split into 00011 and 111000, giving C3
// and B8.
TEST(Cp437Test, Utf8Encoding) {
  EXPECT_EQ(CodePageToUtf8('A'), "A");
  EXPECT_EQ(CodePageToUtf8(0x9B), "\xC3\xB8");      // ø
  EXPECT_EQ(CodePageToUtf8(0xC4), "\xE2\x94\x80");  // ─
  EXPECT_EQ(CodePageToUtf8(0xFE), "\xE2\x96\xA0");  // ■
  std::string s;
  AppendUtf8(s, 0x1F600);
  // Comes out as EF BF BD, the replacement character U+FFFD, so the string stays valid UTF-8.
  AppendUtf8(s, 0xD800);  // a lone surrogate is no character
  EXPECT_EQ(s, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(Cp437Test, EveryUpperHalfGlyphTypesBackAsItsByte) {
  std::set<char32_t> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char32_t cp = CodePageToUnicode(static_cast<uint8_t>(b));
    // Two bytes sharing a glyph could not both be recovered from it, so uniqueness is what makes
    // the reverse lookup below possible.
    EXPECT_TRUE(seen.insert(cp).second) << "glyph used twice at 0x" << std::hex << b;
    EXPECT_EQ(UnicodeToCodePage(cp), b) << "byte 0x" << std::hex << b;
  }
}

TEST(Cp437Test, TypedCharactersOutsideThePage) {
  struct Case {
    char32_t cp;
    // An int, so that -1 for "no such byte" stays apart from 0xFF, which is a real byte.
    int byte;
  };
  // Look-alikes share a byte: both ß and beta lead to 0xE1. Going out, that byte is always shown
  // as ß.
  const std::vector<Case> cases = {
      {U'a', 'a'},       {U' ', ' '},       {U'~', '~'},
      {U'\u263A', -1},  // control glyphs are never control keys
      {U'\u2302', -1},   {U'\t', -1},       {U'€', -1},
      {U'¢', -1},        {U'¥', -1},         // CP437 bytes the Nordic page reuses
      {U'»', -1},        {U'\u03B2', 0xE1},  // beta typed for sharp s
      {U'\u03BC', 0xE6}, {U'\u2126', 0xEA},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnicodeToCodePage(c.cp), c.byte) << "U+" << std::hex << uint32_t(c.cp);
}

}  // namespace
}  // namespace tovrix
