#include "platform/unix/KeyDecoder.h"

#include "platform/CodePage.h"

namespace tovrix {

namespace {

// Longer than any key sequence a terminal sends; a run this long is noise.
constexpr size_t kMaxSequence = 24;

bool FinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool ParamByte(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// The keys that CSI and SS3 sequences end in without a number: arrows, Home, End
// and the first four function keys. 0 when the final byte names none of them.
uint8_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return 0;
  }
}

// ESC [ n ~ as the VT220 numbers its editing and function keys.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return scan::kHome;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 4:
    case 8: return scan::kEnd;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    default: break;
  }
  if (n >= 11 && n <= 15) return static_cast<uint8_t>(scan::kF1 + (n - 11));
  if (n >= 17 && n <= 21) return static_cast<uint8_t>(scan::kF1 + 5 + (n - 17));
  return 0;
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, size_t n, uint64_t nowMs) {
  // No Tick here: bytes read late (the program was busy) still arrived together;
  // only a look that finds nothing more settles a held ESC.
  for (size_t i = 0; i < n; ++i) Byte(bytes[i], nowMs);
}

void KeyDecoder::Tick(uint64_t nowMs) {
  if (hold_ != Hold::None && nowMs - heldSinceMs_ >= kSequenceWaitMs) Release();
}

void KeyDecoder::Finish() {
  if (hold_ != Hold::None) Release();
}

Key KeyDecoder::TakeKey() {
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Byte(uint8_t b, uint64_t nowMs) {
  switch (hold_) {
    case Hold::None:
      if (b == 0x1B) {
        hold_ = Hold::Esc;
      } else if (b >= 0xC2 && b <= 0xF4) {
        hold_ = Hold::Utf8;
        utf8Need_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        utf8Cp_ = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
      } else {
        Plain(b);
        return;
      }
      held_.assign(1, static_cast<char>(b));
      heldSinceMs_ = nowMs;
      return;

    case Hold::Esc:
      if (b == '[' || b == 'O') {
        hold_ = b == '[' ? Hold::Csi : Hold::Ss3;
        held_.push_back(static_cast<char>(b));
        heldSinceMs_ = nowMs;
        return;
      }
      // ESC and then some other key: both are keys of their own.
      Release();
      Byte(b, nowMs);
      return;

    case Hold::Csi:
      held_.push_back(static_cast<char>(b));
      heldSinceMs_ = nowMs;
      if (held_ == "\x1b[[") return;  // the Linux console's F1-F5 follow
      if (held_.size() == 4 && held_[2] == '[') {
        held_.clear();
        hold_ = Hold::None;
        if (b >= 'A' && b <= 'E') PushExtended(static_cast<uint8_t>(scan::kF1 + (b - 'A')));
        return;
      }
      if (FinalByte(b)) {
        EndCsi(b);
      } else if (!ParamByte(b)) {
        // Not a sequence after all (a control key typed right after ESC [).
        held_.pop_back();
        Release();
        Byte(b, nowMs);
      } else if (held_.size() > kMaxSequence) {
        // Noise: the rest of it up to its final byte goes too.
        held_.clear();
        hold_ = Hold::Skip;
      }
      return;

    case Hold::Skip:
      if (ParamByte(b)) return;
      hold_ = Hold::None;
      if (!FinalByte(b)) Byte(b, nowMs);
      return;

    case Hold::Ss3:
      held_.push_back(static_cast<char>(b));
      heldSinceMs_ = nowMs;
      if ((b >= '0' && b <= '9') || b == ';') {
        if (held_.size() > kMaxSequence) {
          held_.clear();
          hold_ = Hold::Skip;
        }
        return;  // a modifier before the final letter
      }
      if (FinalByte(b)) {
        EndSs3(b);
      } else {
        held_.pop_back();
        Release();
        Byte(b, nowMs);
      }
      return;

    case Hold::Utf8:
      if ((b & 0xC0) != 0x80) {
        // A broken character: its bytes are keys as they came.
        Release();
        Byte(b, nowMs);
        return;
      }
      held_.push_back(static_cast<char>(b));
      heldSinceMs_ = nowMs;
      utf8Cp_ = (utf8Cp_ << 6) | (b & 0x3F);
      if (--utf8Need_ > 0) return;
      {
        const size_t len = held_.size();
        const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        held_.clear();
        hold_ = Hold::None;
        if (utf8Cp_ < least || utf8Cp_ > 0x10FFFF) return;  // malformed: no key
        const int byte = UnicodeToCodePage(utf8Cp_);
        if (byte >= 0) Push(static_cast<uint8_t>(byte));
      }
      return;
  }
}

void KeyDecoder::Plain(uint8_t b) {
  if (b == '\n' && lfIsEnter_) {
    const bool afterCr = afterCr_;
    afterCr_ = false;
    if (!afterCr) Push(13);  // CR LF is one Enter
    return;
  }
  afterCr_ = b == '\r';
  Push(b == 127 ? 8 : b);
}

void KeyDecoder::Release() {
  const std::string bytes = held_;
  held_.clear();
  hold_ = Hold::None;
  for (unsigned char b : bytes) Plain(b);
}

void KeyDecoder::EndCsi(uint8_t final) {
  const std::string params = held_.substr(2, held_.size() - 3);
  held_.clear();
  hold_ = Hold::None;
  // Private sequences (reports, mouse) are not keys.
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;
  int first = 0;
  bool hasFirst = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    first = first * 10 + (c - '0');
    hasFirst = true;
    if (first > 999) return;
  }
  uint8_t code = 0;
  if (final == '~') {
    code = TildeKey(first);
  } else if (final == 'R' && hasFirst && first != 1) {
    code = 0;  // a cursor position report, not F3
  } else {
    code = LetterKey(final);
  }
  if (code) PushExtended(code);
}

void KeyDecoder::EndSs3(uint8_t final) {
  held_.clear();
  hold_ = Hold::None;
  if (const uint8_t code = LetterKey(final)) {
    PushExtended(code);
    return;
  }
  // The numeric keypad in application mode sends its keys as SS3 letters.
  if (final == 'M') {
    Push(13);
  } else if (final >= 'j' && final <= 'y') {
    Push(static_cast<uint8_t>("*+,-./0123456789"[final - 'j']));
  } else if (final == 'X') {
    Push('=');
  }
}

}  // namespace tovrix
