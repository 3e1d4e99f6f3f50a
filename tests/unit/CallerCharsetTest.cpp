/*
 * Checks how a caller's line moves between the door's code page bytes and UTF-8, and how one of
 * the two charsets is chosen for a call. Encode and Decode push text through Utf8Encoder and
 * Utf8Decoder a byte at a time, so the tables below compare whole strings. The decoder holds state
 * between bytes, so the tests start a fresh one for each case and reuse one only where a character
 * is split. The last two tests cover the choice: ParseCallerCharset turns a setting's text into a
 * value, and ChooseCallerCharset weighs that value against what telnet reported.
 */
#include "platform/line/CallerCharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

// The buffer has no block attached, so it works from its own storage and the output may grow to
// any length. Reading the text as unsigned char keeps bytes from 0x80 up from turning negative on
// their way to the encoder.
std::string Encode(const std::string& bytes) {
  Utf8Encoder e;
  ByteBuffer out;
  for (unsigned char c : bytes) e.Append(out, c);
  return std::string(out.begin(), out.end());
}

// The decoder belongs to the test, so a sequence left unfinished by one call can be completed by
// the next.
std::string Decode(Utf8Decoder& d, const std::string& bytes) {
  std::string out;
  // A negative result means this byte yields no key: it is part of an unfinished character or is
  // dropped. The test is >= 0 and not > 0 because 0 is a byte value too.
  for (unsigned char c : bytes)
    if (const int k = d.Take(c); k >= 0) out.push_back(static_cast<char>(k));
  return out;
}

TEST(CallerCharset, CodePageBytesBecomeTheirGlyphs) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // The control case gives its length, 9, because its first byte is NUL and a plain literal would
  // end there as an empty string. Control bytes pass through unchanged here and do not become
  // glyphs: cursor movement and colours depend on ESC arriving as ESC.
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
  // The counter is an int: a uint8_t would wrap from 0xFF to 0 and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    Utf8Decoder d;
    const std::string glyph = Encode(std::string(1, static_cast<char>(b)));
    // Code points from U+0080 up need two bytes or more in UTF-8, so a size of 1 would mean the
    // byte went out raw. Byte 0x9B, for example, becomes ø, sent as C3 B8, and decodes to 0x9B
    // again.
    EXPECT_GE(glyph.size(), 2u) << b;
    EXPECT_EQ(Decode(d, glyph), std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(CallerCharset, KeysInUtf8BecomeCodePageBytes) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\xbfa" would
  // be read as one escape, not as 0xBF and the letter a. In the cut-short case C3 is abandoned at
  // a, E2 94 at b, and the last E2 at C3, which itself starts a new sequence and gives 0x9B with
  // B8. The byte that breaks a sequence is therefore examined afresh, not lost with it.
  const std::vector<Case> cases = {
      {"ASCII and controls", "q\r\x1b[A\x08\x7f", "q\r\x1b[A\x08\x7f"},
      {"letters the page holds", "ø Å é", "\x9b \x8f \x82"},
      {"a look-alike", "β", "\xe1"},
      {"characters the page lacks", "a€b😀c", "abc"},
      {"glyphs of control codes", "☺♥⌂x", "x"},
      {"overlong forms", "\xc0\x80\xc1\x81\xe0\x80\x80\xf0\x80\x80\x80k", "k"},
      {"surrogates and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80z", "z"},
      {"stray continuation bytes",
       "\x80\xbf"
       "a\xa0",
       "a"},
      {"a sequence cut short keeps the next key",
       "\xc3"
       "a\xe2\x94"
       "b\xe2\xc3\xb8",
       "ab\x9b"},
      {"bytes that never start a sequence",
       "\xfe\xff"
       "d",
       "d"},
  };
  for (const Case& c : cases) {
    Utf8Decoder d;
    EXPECT_EQ(Decode(d, c.in), c.out) << c.what;
  }
  // A character split over reads still decodes, wherever the cut falls.
  const std::string text = "aø─😀ÅZ";
  // The text is 1+2+3+4+2+1 = 13 bytes, so the cuts run from 0 to 13, both ends included, and one
  // of the two parts may be empty. The four-byte emoji is missing from the expected keys at each
  // cut, as the page has no byte for it.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Decoder d;
    std::string keys = Decode(d, text.substr(0, cut));
    // Has to be the same decoder as above, since it remembers the bytes before the cut.
    keys += Decode(d, text.substr(cut));
    EXPECT_EQ(keys, "a\x9b\xc4\x8fZ") << cut;
  }
}

TEST(CallerCharset, SettingValues) {
  using S = CallerCharsetSetting;
  struct Case {
    const char* value;
    bool ok;
    S setting;
  };
  // An unset variable, given as null, and an empty one both count as valid and mean Auto. Letter
  // case is ignored, but blanks and longer words are refused: "automatic" does not pass for
  // "auto".
  const std::vector<Case> cases = {
      {nullptr, true, S::Auto}, {"", true, S::Auto},          {"auto", true, S::Auto},
      {"AUTO", true, S::Auto},  {"cp437", true, S::CodePage}, {"CP437", true, S::CodePage},
      {"utf-8", true, S::Utf8}, {"UTF-8", true, S::Utf8},     {"utf8", true, S::Utf8},
      {"Utf8", true, S::Utf8},  {"latin1", false, {}},        {"utf-16", false, {}},
      {"utf 8", false, {}},     {" utf8", false, {}},         {"automatic", false, {}},
  };
  for (const Case& c : cases) {
    // Starts on a value the case does not expect, so a parse that sets nothing shows.
    S got = c.setting == S::Utf8 ? S::CodePage : S::Utf8;
    EXPECT_EQ(ParseCallerCharset(c.value, got), c.ok) << (c.value ? c.value : "(unset)");
    // After a refused value the test makes no claim about what the setting holds.
    if (c.ok) {
      EXPECT_EQ(got, c.setting) << (c.value ? c.value : "(unset)");
    }
  }
}

TEST(CallerCharset, TheTerminalTypeDecidesUnlessASettingDoes) {
  using S = CallerCharsetSetting;
  constexpr CallerCharset U = CallerCharset::Utf8, C = CallerCharset::CodePage;
  struct Case {
    S setting;
    // These two tell why a type may be empty: without telnet, or with passive negotiation, nobody
    // asked for it, and each has its own reason text.
    bool telnet, passive;
    const char* type;
    CallerCharset charset;
    const char* reason;
  };
  // Types match whatever their letter case, but the reason repeats the type as it was reported. A
  // family name does not cover each name that begins with it: LINUX gives UTF-8 while
  // linux-16color does not, and st-256color does while plain st falls back to the code page.
  const std::vector<Case> cases = {
      // What Debian's telnet client reports from under tmux, screen and xterm.
      {S::Auto, true, false, "XTERM-256COLOR", U, "utf-8 (terminal type XTERM-256COLOR)"},
      {S::Auto, true, false, "SCREEN", U, "utf-8 (terminal type SCREEN)"},
      {S::Auto, true, false, "TMUX-256COLOR", U, "utf-8 (terminal type TMUX-256COLOR)"},
      {S::Auto, true, false, "xterm", U, "utf-8 (terminal type xterm)"},
      {S::Auto, true, false, "screen.xterm-256color", U,
       "utf-8 (terminal type screen.xterm-256color)"},
      {S::Auto, true, false, "rxvt-unicode-256color", U,
       "utf-8 (terminal type rxvt-unicode-256color)"},
      {S::Auto, true, false, "PuTTY", U, "utf-8 (terminal type PuTTY)"},
      {S::Auto, true, false, "LINUX", U, "utf-8 (terminal type LINUX)"},
      {S::Auto, true, false, "alacritty", U, "utf-8 (terminal type alacritty)"},
      {S::Auto, true, false, "xterm-kitty", U, "utf-8 (terminal type xterm-kitty)"},
      {S::Auto, true, false, "kitty", U, "utf-8 (terminal type kitty)"},
      {S::Auto, true, false, "foot-extra", U, "utf-8 (terminal type foot-extra)"},
      {S::Auto, true, false, "WezTerm", U, "utf-8 (terminal type WezTerm)"},
      {S::Auto, true, false, "konsole", U, "utf-8 (terminal type konsole)"},
      {S::Auto, true, false, "gnome-256color", U, "utf-8 (terminal type gnome-256color)"},
      {S::Auto, true, false, "st-256color", U, "utf-8 (terminal type st-256color)"},
      // The BBS terminals want the code page; so do the old video terminals and
      // names nobody knows.
      {S::Auto, true, false, "ANSI", C, "cp437 (terminal type ANSI, a BBS terminal)"},
      {S::Auto, true, false, "ansi-bbs", C, "cp437 (terminal type ansi-bbs, a BBS terminal)"},
      {S::Auto, true, false, "PCANSI", C, "cp437 (terminal type PCANSI, a BBS terminal)"},
      {S::Auto, true, false, "SyncTERM", C, "cp437 (terminal type SyncTERM, a BBS terminal)"},
      {S::Auto, true, false, "cterm", C, "cp437 (terminal type cterm, a BBS terminal)"},
      {S::Auto, true, false, "scoansi", C, "cp437 (terminal type scoansi, a BBS terminal)"},
      {S::Auto, true, false, "VT100", C, "cp437 (terminal type VT100, not known as UTF-8)"},
      {S::Auto, true, false, "vt220", C, "cp437 (terminal type vt220, not known as UTF-8)"},
      {S::Auto, true, false, "st", C, "cp437 (terminal type st, not known as UTF-8)"},
      {S::Auto, true, false, "linux-16color", C,
       "cp437 (terminal type linux-16color, not known as UTF-8)"},
      {S::Auto, true, false, "", C, "cp437 (no terminal type reported)"},
      // Nobody asked: a line without telnet, or a board that negotiated itself.
      {S::Auto, false, false, "", C, "cp437 (no telnet, so no terminal type)"},
      {S::Auto, true, true, "", C, "cp437 (TOVRIX_TELNET=passive asks for no terminal type)"},
      // A setting forces the choice, whatever the type.
      {S::CodePage, true, false, "XTERM", C, "cp437 (TOVRIX_CALLER_CHARSET=cp437)"},
      {S::Utf8, true, false, "ANSI", U, "utf-8 (TOVRIX_CALLER_CHARSET=utf-8)"},
      {S::Utf8, false, false, "", U, "utf-8 (TOVRIX_CALLER_CHARSET=utf-8)"},
  };
  for (const Case& c : cases) {
    const CharsetChoice got = ChooseCallerCharset(c.setting, c.telnet, c.passive, c.type);
    EXPECT_EQ(got.Charset, c.charset) << c.type;
    // The reason is compared as a whole, so rewording it in ChooseCallerCharset means changing
    // this table too.
    EXPECT_EQ(got.Reason, c.reason) << c.type;
  }
}

}  // namespace
}  // namespace tovrix
