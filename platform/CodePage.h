// The host's code page on a Unicode terminal: the glyph each screen byte shows, and
// the byte a typed character stands for. The host writes its texts in CP865, the
// Nordic page, which differs from CP437 only in three bytes (0x9B o-slash,
// 0x9D O-slash, 0xAF currency sign); those three follow CP865 here, everything
// else is the PC's CP437 glyph set, control bytes drawn as the PC draws them.
#pragma once

#include <cstdint>
#include <string>

namespace tovrix {

// The glyph a screen cell holding the byte shows (0x00 shows blank).
char32_t CodePageToUnicode(uint8_t byte);

// Appends the UTF-8 encoding of a code point (invalid ones become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// The glyph of a byte in UTF-8.
std::string CodePageToUtf8(uint8_t byte);

// The byte a typed character stands for: printable ASCII as itself, the upper half
// through the table above; -1 for a character the code page does not hold (and for
// the control glyphs, which a keyboard never means as control codes).
int UnicodeToCodePage(char32_t cp);

}  // namespace tovrix
