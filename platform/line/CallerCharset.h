// The character set of the caller's terminal. The host's texts are in the PC code
// page; a caller on a UTF-8 terminal gets each upper-half byte as its UTF-8 glyph,
// and the characters that caller types come back as code-page bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/line/ByteBuffer.h"

namespace tovrix {

enum class CallerCharset { CodePage, Utf8 };

// Reads a TOVRIX_CALLER_CHARSET value: "cp437" (also empty or unset) or "utf-8" /
// "utf8", in any case. False for anything else.
bool ParseCallerCharset(const char* value, CallerCharset& charset);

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
