#include "platform/line/CallerCharset.h"

#include <cctype>
#include <string>

#include "platform/CodePage.h"

namespace tovrix {

bool ParseCallerCharset(const char* value, CallerCharset& charset) {
  std::string v = value ? value : "";
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v.empty() || v == "cp437") {
    charset = CallerCharset::CodePage;
    return true;
  }
  if (v == "utf-8" || v == "utf8") {
    charset = CallerCharset::Utf8;
    return true;
  }
  return false;
}

Utf8Encoder::Utf8Encoder() {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string s = CodePageToUtf8(static_cast<uint8_t>(b));
    Glyph& g = glyphs_[b - 0x80];
    g.size = static_cast<uint8_t>(s.size());
    for (size_t i = 0; i < s.size() && i < g.bytes.size(); ++i)
      g.bytes[i] = static_cast<uint8_t>(s[i]);
  }
}

int Utf8Decoder::Take(uint8_t b) {
  if (need_ > 0) {
    if ((b & 0xC0) != 0x80) {
      // The sequence broke off: it is dropped, and this byte starts afresh.
      need_ = 0;
      return Take(b);
    }
    cp_ = (cp_ << 6) | (b & 0x3F);
    if (--need_ > 0) return -1;
    if (cp_ < least_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF)) return -1;
    // Only the upper half: a glyph of the control range or DEL means no key.
    const int byte = UnicodeToCodePage(cp_);
    return byte >= 0x80 ? byte : -1;
  }
  if (b < 0x80) return b;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    cp_ = b & 0x1F;
    least_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    cp_ = b & 0x0F;
    least_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    cp_ = b & 0x07;
    least_ = 0x10000;
  }
  // A stray continuation byte or one that never starts a sequence: no key.
  return -1;
}

}  // namespace tovrix
