// The character set of the caller's terminal. The host's texts are in the PC code
// page; a caller on a UTF-8 terminal gets each upper-half byte as its UTF-8 glyph,
// and the characters that caller types come back as code-page bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/ByteBuffer.h"

namespace tovrix {

enum class CallerCharset { CodePage, Utf8 };
// What the sysop set: force one, or go by the terminal type the caller's telnet
// client reports.
enum class CallerCharsetSetting { Auto, CodePage, Utf8 };

// Reads a TOVRIX_CALLER_CHARSET value: "auto" (also empty or unset), "cp437", or
// "utf-8" / "utf8", in any case. False for anything else.
bool ParseCallerCharset(const char* value, CallerCharsetSetting& setting);

// True for a terminal type that names a UTF-8 terminal (in any case): the
// terminal emulators of today's desktops and multiplexers. vt100 and vt220 are
// not, nor are the BBS terminals, which want the code page.
bool Utf8TerminalType(std::string_view type);

struct CharsetChoice {
  CallerCharset Charset = CallerCharset::CodePage;
  std::string Reason;  // for the log: "utf-8 (terminal type XTERM)" and the like
};
// The caller's charset: the setting when it forces one; else UTF-8 for a
// terminal type that names a UTF-8 terminal, and the code page for any other,
// for none, on a line without telnet and under TOVRIX_TELNET=passive (where
// nobody asked for a type). The environment's TERM is never consulted: it is the
// sysop's, not the caller's.
CharsetChoice ChooseCallerCharset(CallerCharsetSetting setting, bool telnetSpoken, bool passive,
                                  std::string_view terminalType);

// Code-page bytes to UTF-8. Bytes below 0x80 (controls, DEL and the escape
// sequences, which are plain ASCII) pass as they are.
class Utf8Encoder {
 public:
  Utf8Encoder();
  void Append(ByteBuffer& out, uint8_t byte) const {
    if (byte < 0x80) {
      out.push_back(byte);
      return;
    }
    const Glyph& g = glyphs_[byte - 0x80];
    for (int i = 0; i < g.size; ++i) out.push_back(g.bytes[static_cast<size_t>(i)]);
  }

 private:
  struct Glyph {
    std::array<uint8_t, 4> bytes{};
    uint8_t size = 0;
  };
  std::array<Glyph, 128> glyphs_{};
};

// UTF-8 keys to code-page bytes. The state persists between reads, so a character
// split over two reads still decodes.
class Utf8Decoder {
 public:
  // Takes one byte; returns the code-page byte of a completed character, or -1
  // (inside a sequence, a malformed one, or a character the code page lacks).
  int Take(uint8_t byte);

 private:
  char32_t cp_ = 0;
  char32_t least_ = 0;  // the smallest code point the sequence may carry
  unsigned need_ = 0;   // continuation bytes still to come
};

}  // namespace tovrix
