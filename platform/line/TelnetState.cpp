/*
 * Packs a telnet session's state into a byte blob and rebuilds it from one. Encode and Decode walk
 * the same fields in the same order, so a change to one needs the same change in the other and a
 * new kVersion. Encode cuts oversized fields to their limits instead of failing, while Decode
 * checks each field as it is read and gives up at the first that breaks a rule.
 */
#include "platform/line/TelnetState.h"

#include <algorithm>

namespace tovrix {
namespace {

// The blob: "TL", the version, a flag byte, the parse state and verb, the
// subnegotiation's length and bytes, the number of options (16 bits, low byte
// first) and four bytes each, the terminal type's length and bytes.
constexpr uint8_t kMagic0 = 'T', kMagic1 = 'L';
enum Flag : uint8_t {
  kSpoken = 1,
  kAcceptBinary = 2,
  kAcceptTerminalType = 4,
  kAfterCr = 8,
  kTerminalTypeAsked = 16,
  kSubOverflow = 32,
};
// The six flags added up (1 + 2 + 4 + 8 + 16 + 32). A new flag must be added here too, or Decode
// refuses every blob that carries it.
constexpr uint8_t kKnownFlags = 63;
// An option code is one byte, so 256 entries cover them all. The count 256 itself does not fit in
// a byte, hence the blob's 16-bit field.
constexpr size_t kOptions = 256;

using Parse = TelnetLineState::Parse;
using Side = TelnetLineState::Side;

bool InSub(Parse p) { return p == Parse::Sub || p == Parse::SubIac; }

// Reads the blob front to back; every read past its end fails the whole decode.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Byte(uint8_t& b) {
    if (pos_ >= bytes_.size()) return false;
    b = bytes_[pos_++];
    return true;
  }
  bool Bytes(size_t n, std::span<const uint8_t>& out) {
    // pos_ never goes past the size, so this subtraction cannot wrap around.
    if (bytes_.size() - pos_ < n) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Relies on WantYes being the last value of Side; a value added after it would be refused here.
bool ToSide(uint8_t b, Side& side) {
  if (b > static_cast<uint8_t>(Side::WantYes)) return false;
  side = static_cast<Side>(b);
  return true;
}

}  // namespace

bool UsableTerminalType(std::span<const uint8_t> name) {
  // An empty name passes, since all_of holds for no characters; a session without a reported type
  // depends on that to decode.
  return name.size() <= TelnetLineState::kMaxTerminalType &&
         std::all_of(name.begin(), name.end(), [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

TelnetLineState::OptionState TelnetLineState::Of(uint8_t option) const {
  for (const OptionState& o : Options)
    if (o.Option == option) return o;
  // Both sides start at Unknown and Sent at 0, so callers need no separate case for an unlisted
  // option.
  OptionState none;
  none.Option = option;
  return none;
}

std::vector<uint8_t> TelnetLineState::Encode() const {
  std::vector<uint8_t> out = {kMagic0, kMagic1, kVersion};
  uint8_t flags = 0;
  if (Spoken) flags |= kSpoken;
  if (AcceptBinary) flags |= kAcceptBinary;
  if (AcceptTerminalType) flags |= kAcceptTerminalType;
  if (AfterCr) flags |= kAfterCr;
  if (TerminalTypeAsked) flags |= kTerminalTypeAsked;
  if (SubOverflow) flags |= kSubOverflow;
  out.push_back(flags);
  out.push_back(static_cast<uint8_t>(ParseState));
  out.push_back(Verb);
  // The length byte and the copy below both use the cut size, so the reader never loses its place
  // in the blob.
  const size_t sub = std::min(Sub.size(), kMaxSub);
  out.push_back(static_cast<uint8_t>(sub));
  out.insert(out.end(), Sub.begin(), Sub.begin() + static_cast<std::ptrdiff_t>(sub));
  const size_t options = std::min(Options.size(), kOptions);
  // A full list of 256 options is written as the bytes 0 and 1.
  out.push_back(static_cast<uint8_t>(options & 0xFF));
  out.push_back(static_cast<uint8_t>(options >> 8));
  for (size_t i = 0; i < options; ++i) {
    const OptionState& o = Options[i];
    out.insert(out.end(),
               {o.Option, static_cast<uint8_t>(o.Ours), static_cast<uint8_t>(o.Theirs), o.Sent});
  }
  const size_t type = std::min(TerminalType.size(), kMaxTerminalType);
  out.push_back(static_cast<uint8_t>(type));
  out.insert(out.end(), TerminalType.begin(),
             TerminalType.begin() + static_cast<std::ptrdiff_t>(type));
  return out;
}

std::optional<TelnetLineState> TelnetLineState::Decode(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  TelnetLineState s;
  uint8_t m0 = 0, m1 = 0, version = 0, flags = 0, parse = 0, length = 0;
  if (!r.Byte(m0) || !r.Byte(m1) || m0 != kMagic0 || m1 != kMagic1) return std::nullopt;
  if (!r.Byte(version) || version != kVersion) return std::nullopt;
  // Bits 64 and 128 have no meaning, so a blob with either set is refused rather than having them
  // silently dropped.
  if (!r.Byte(flags) || (flags & ~kKnownFlags) != 0) return std::nullopt;
  s.Spoken = flags & kSpoken;
  s.AcceptBinary = flags & kAcceptBinary;
  s.AcceptTerminalType = flags & kAcceptTerminalType;
  s.AfterCr = flags & kAfterCr;
  s.TerminalTypeAsked = flags & kTerminalTypeAsked;
  s.SubOverflow = flags & kSubOverflow;

  // The range check must come before the cast below, and it counts on SubIac being the last Parse
  // value.
  if (!r.Byte(parse) || parse > static_cast<uint8_t>(Parse::SubIac)) return std::nullopt;
  s.ParseState = static_cast<Parse>(parse);
  if (!r.Byte(s.Verb)) return std::nullopt;
  // A verb belongs to a negotiation half read, and only a real one.
  if (s.ParseState == Parse::Option ? (s.Verb < telnet::kWill || s.Verb > telnet::kDont)
                                    : s.Verb != 0)
    return std::nullopt;

  std::span<const uint8_t> chunk;
  if (!r.Byte(length) || length > kMaxSub || !r.Bytes(length, chunk)) return std::nullopt;
  // Collected bytes and an overflow exist only inside a subnegotiation.
  if (!InSub(s.ParseState) && (length > 0 || s.SubOverflow)) return std::nullopt;
  // Copied because chunk only views the input, and it is reused for the terminal type further
  // down.
  s.Sub.assign(chunk.begin(), chunk.end());

  uint8_t lo = 0, hi = 0;
  if (!r.Byte(lo) || !r.Byte(hi)) return std::nullopt;
  // For example, the bytes 3 and 1 give 3 + 256 = 259, which is over kOptions and refused.
  const size_t options = lo | (static_cast<size_t>(hi) << 8);
  if (options > kOptions) return std::nullopt;
  for (size_t i = 0; i < options; ++i) {
    uint8_t ours = 0, theirs = 0;
    OptionState o;
    if (!r.Byte(o.Option) || !r.Byte(ours) || !r.Byte(theirs) || !r.Byte(o.Sent))
      return std::nullopt;
    if (!ToSide(ours, o.Ours) || !ToSide(theirs, o.Theirs)) return std::nullopt;
    // In order, each once, and only options that say something.
    if (!s.Options.empty() && o.Option <= s.Options.back().Option) return std::nullopt;
    // The option number is the same on both sides of this comparison, so only Ours, Theirs and
    // Sent decide it.
    if (o == OptionState{o.Option, Side::Unknown, Side::Unknown, 0}) return std::nullopt;
    s.Options.push_back(o);
  }

  // No separate limit is tested for this length: UsableTerminalType refuses more than
  // kMaxTerminalType bytes.
  if (!r.Byte(length) || !r.Bytes(length, chunk) || !UsableTerminalType(chunk)) return std::nullopt;
  s.TerminalType.assign(chunk.begin(), chunk.end());
  if (!r.AtEnd()) return std::nullopt;

  // A line without telnet has no telnet state at all.
  if (!s.Spoken && !(s == TelnetLineState{})) return std::nullopt;
  return s;
}

}  // namespace tovrix
