/*
 * Settles which character set the caller's terminal uses and converts bytes in both directions.
 * ParseCallerCharset reads the setting, and ChooseCallerCharset weighs it against what telnet
 * reported and words the reason for the log. Utf8Encoder fills its table once, so that Append only
 * looks glyphs up. Utf8Decoder builds typed characters one byte at a time and holds a partial one
 * between calls.
 */
#include "platform/line/CallerCharset.h"

#include <cctype>
#include <string>

#include "platform/CodePage.h"

namespace tovrix {

namespace {

std::string Lower(std::string_view text) {
  std::string v(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool ParseCallerCharset(const char* value, CallerCharsetSetting& setting) {
  const std::string v = Lower(value ? value : "");
  if (v.empty() || v == "auto") {
    setting = CallerCharsetSetting::Auto;
  } else if (v == "cp437") {
    setting = CallerCharsetSetting::CodePage;
  } else if (v == "utf-8" || v == "utf8") {
    setting = CallerCharsetSetting::Utf8;
  } else {
    // The caller's setting is left untouched here.
    return false;
  }
  return true;
}

bool Utf8TerminalType(std::string_view type) {
  // These match as prefixes, so "xterm-256color" counts as "xterm". The names further down must
  // match whole: "linux" does, "linux-16color" does not.
  const std::string t = Lower(type);
  for (std::string_view family :
       {"xterm", "screen", "tmux", "rxvt", "putty", "kitty", "foot", "gnome", "st-"})
    if (StartsWith(t, family)) return true;
  for (std::string_view name : {"linux", "alacritty", "wezterm", "konsole"})
    if (t == name) return true;
  return false;
}

namespace {

// The terminals of BBS callers, which show the code page's own glyphs.
bool BbsTerminalType(std::string_view type) {
  const std::string t = Lower(type);
  for (std::string_view name : {"ansi", "ansi-bbs", "pcansi", "syncterm", "cterm", "scoansi"})
    if (t == name) return true;
  return false;
}

}  // namespace

CharsetChoice ChooseCallerCharset(CallerCharsetSetting setting, bool telnetSpoken, bool passive,
                                  std::string_view terminalType) {
  switch (setting) {
    case CallerCharsetSetting::CodePage:
      return {CallerCharset::CodePage, "cp437 (TOVRIX_CALLER_CHARSET=cp437)"};
    case CallerCharsetSetting::Utf8:
      return {CallerCharset::Utf8, "utf-8 (TOVRIX_CALLER_CHARSET=utf-8)"};
    case CallerCharsetSetting::Auto: break;
  }
  // From here the first obstacle found supplies the logged reason, so a line without telnet is
  // reported as such even when passive is also set.
  if (!telnetSpoken) return {CallerCharset::CodePage, "cp437 (no telnet, so no terminal type)"};
  if (passive)
    return {CallerCharset::CodePage, "cp437 (TOVRIX_TELNET=passive asks for no terminal type)"};
  if (terminalType.empty()) return {CallerCharset::CodePage, "cp437 (no terminal type reported)"};
  const std::string type(terminalType);
  if (Utf8TerminalType(type)) return {CallerCharset::Utf8, "utf-8 (terminal type " + type + ")"};
  if (BbsTerminalType(type))
    return {CallerCharset::CodePage, "cp437 (terminal type " + type + ", a BBS terminal)"};
  return {CallerCharset::CodePage, "cp437 (terminal type " + type + ", not known as UTF-8)"};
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
  // For example, 0xC3 sets need_ to 1 and cp_ to 3; 0xA9 then gives (3 << 6) | 0x29 = 0xE9, e with
  // an acute accent, which is 0x82 in the code page.
  if (need_ > 0) {
    if ((b & 0xC0) != 0x80) {
      // The sequence broke off: it is dropped, and this byte starts afresh.
      need_ = 0;
      // Recurses only once, as need_ is now 0.
      return Take(b);
    }
    cp_ = (cp_ << 6) | (b & 0x3F);
    if (--need_ > 0) return -1;
    // Refuses overlong forms, surrogates and values past Unicode's end. E0 80 AF decodes to 0x2F,
    // which is below the 0x800 a three-byte sequence must reach.
    if (cp_ < least_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF)) return -1;
    // Only the upper half: a glyph of the control range or DEL means no key.
    const int byte = UnicodeToCodePage(cp_);
    return byte >= 0x80 ? byte : -1;
  }
  if (b < 0x80) return b;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms; likewise 0xF5 and up
  // would pass 0x10FFFF.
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
