/*
 * Turns loan messages into framed bytes and back. A frame is the magic, a type byte, a version
 * byte and a 16-bit body length, low byte first, followed by the body. Encode builds the body
 * first because the header needs its length, and it cuts fields that are too long, whereas
 * decoding refuses them. On the receiving side Feed collects bytes and Next takes out one message
 * per call, with DecodeBody reading the fields through Fields. After the first error a Decoder
 * stays failed.
 */
#include "platform/line/LoanProtocol.h"

#include <algorithm>

namespace tovrix::loan {
namespace {

constexpr uint8_t kMagic[4] = {'T', 'X', 'L', 'N'};
constexpr uint8_t kTelnetFlag = 0x01;

// Low byte first: 0x0102 goes out as 02 01. Bits above the sixteenth are lost, so a length must be
// cut to fit beforehand.
void Put16(std::vector<uint8_t>& out, size_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A length-prefixed field, cut to limit.
void PutField(std::vector<uint8_t>& out, std::span<const uint8_t> bytes, size_t limit) {
  // The limit has to fit the 16-bit prefix, which records the length after the cut.
  const size_t n = std::min(bytes.size(), limit);
  Put16(out, n);
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Text for a log line: control bytes would break the line, so they go out as '?'.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t limit) {
  std::vector<uint8_t> clean(text.begin(), text.end());
  for (uint8_t& c : clean)
    if (c < 0x20 || c == 0x7F) c = '?';
  PutField(out, clean, limit);
}

// Refuses the same bytes that PutText replaces. Bytes from 0x80 up pass, so text in any character
// set gets through.
bool Printable(std::span<const uint8_t> text) {
  return std::none_of(text.begin(), text.end(), [](uint8_t c) { return c < 0x20 || c == 0x7F; });
}

// Reads a body's fields in order; the first failure sticks and says what it was.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> body) : body_(body) {}

  bool U8(uint8_t& v, const char* what) {
    // On failure v keeps its old value, and the false result stops a chain of reads joined by &&.
    if (!Need(1, what)) return false;
    v = body_[at_++];
    return true;
  }
  bool U64(uint64_t& v, const char* what) {
    if (!Need(8, what)) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(body_[at_++]) << (8 * i);
    return true;
  }
  bool Bytes(std::vector<uint8_t>& v, size_t limit, const char* what) {
    if (!Need(2, what)) return false;
    // Low byte first, so 2C 01 means 0x012C, or 300 bytes.
    const size_t n = body_[at_] | static_cast<size_t>(body_[at_ + 1]) << 8;
    at_ += 2;
    // Tested before Need, so an excessive length is reported as such and not as a body that ended
    // early.
    if (n > limit)
      return Fail(std::string(what) + " of " + std::to_string(n) + " bytes, more than " +
                  std::to_string(limit));
    if (!Need(n, what)) return false;
    v.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_),
             body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return true;
  }
  bool Text(std::string& v, size_t limit, const char* what) {
    std::vector<uint8_t> bytes;
    if (!Bytes(bytes, limit, what)) return false;
    if (!Printable(bytes)) return Fail(std::string(what) + " holds control bytes");
    v.assign(bytes.begin(), bytes.end());
    return true;
  }
  // True when every byte was used.
  bool End() {
    // An earlier failed read makes this false too, so a caller can ignore the result of its chain
    // and ask only here.
    if (!error_.empty()) return false;
    if (at_ != body_.size())
      return Fail(std::to_string(body_.size() - at_) + " bytes left over after the fields");
    return true;
  }
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  const std::string& Error() const { return error_; }

 private:
  bool Need(size_t n, const char* what) {
    if (!error_.empty()) return false;
    // at_ never passes the end of the body, so the subtraction cannot wrap.
    if (body_.size() - at_ >= n) return true;
    return Fail(std::string("the body ends inside ") + what);
  }

  std::span<const uint8_t> body_;
  size_t at_ = 0;
  std::string error_;
};

const char* TypeName(Type type) {
  switch (type) {
    case Type::Ask: return "ask";
    case Type::Grant: return "grant";
    case Type::Refusal: return "refusal";
    case Type::Return: return "return";
  }
  return "?";
}

// The caller's message is assigned only after every check has passed; on failure it keeps what it
// held.
bool DecodeBody(Type type, std::span<const uint8_t> body, Message& message, std::string& error) {
  Fields f(body);
  switch (type) {
    case Type::Ask:
      if (f.End()) message = Ask{};
      break;
    case Type::Grant: {
      Grant g;
      uint8_t kind = 0, descriptors = 0, flags = 0, reserved = 0;
      // The reads must follow the order in which Encode writes the fields, since nothing in the
      // body names them.
      f.U8(kind, "the kind") && f.U8(descriptors, "the descriptor count") &&
          f.U8(flags, "the flags") && f.U8(reserved, "the reserved byte") &&
          f.Bytes(g.TelnetState, kMaxBody, "the telnet state") &&
          f.Bytes(g.Pending, kMaxPending, "the pending bytes") &&
          f.Text(g.Line, kMaxLineText, "the line's description");
      // Comes before the values are judged: a read that failed leaves zeros behind, and kind 0
      // would otherwise be examined as if it had been sent.
      if (!f.End()) break;
      // Checked before the cast, so g.Kind never holds a number outside 1 to 3.
      if (kind < 1 || kind > 3) {
        f.Fail("no line kind " + std::to_string(kind));
        break;
      }
      g.Kind = static_cast<LineKind>(kind);
      // The count follows from the kind, so a grant whose two bytes disagree is refused.
      if (descriptors != DescriptorsFor(g.Kind)) {
        f.Fail("a " + std::string(KindName(g.Kind)) + " with " + std::to_string(descriptors) +
               " descriptors");
        break;
      }
      // Any bit but the telnet one fails: flags of 0x03 leave 0x02 after the mask.
      if ((flags & ~kTelnetFlag) != 0 || reserved != 0) {
        f.Fail("unknown flags");
        break;
      }
      g.Telnet = (flags & kTelnetFlag) != 0;
      if (!g.Telnet && !g.TelnetState.empty()) {
        f.Fail("a telnet state on a line without telnet");
        break;
      }
      message = std::move(g);
      break;
    }
    case Type::Refusal: {
      // The whole body is the reason.
      if (body.size() > kMaxReason) {
        f.Fail("a reason of " + std::to_string(body.size()) + " bytes");
        break;
      }
      if (!Printable(body)) {
        f.Fail("the reason holds control bytes");
        break;
      }
      // Returns directly because nothing was read through f; End would report the whole text as
      // left over.
      message = Refusal{std::string(body.begin(), body.end())};
      return true;
    }
    case Type::Return: {
      Return r;
      f.U64(r.BytesToCaller, "the bytes sent") && f.U64(r.BytesFromCaller, "the bytes read") &&
          f.Bytes(r.TelnetState, kMaxBody, "the telnet state");
      if (!f.End()) break;
      message = std::move(r);
      break;
    }
  }
  if (!f.Error().empty()) {
    error = std::string("a malformed ") + TypeName(type) + ": " + f.Error();
    return false;
  }
  return true;
}

}  // namespace

const char* KindName(LineKind kind) {
  switch (kind) {
    case LineKind::Socket: return "socket";
    case LineKind::Terminal: return "terminal";
    case LineKind::PipePair: return "pipe pair";
  }
  return "?";
}

std::vector<uint8_t> Encode(const Message& message) {
  std::vector<uint8_t> body;
  // Stays Ask, with an empty body, when none of the alternatives below matches.
  Type type = Type::Ask;
  if (const Grant* g = std::get_if<Grant>(&message)) {
    type = Type::Grant;
    body.push_back(static_cast<uint8_t>(g->Kind));
    body.push_back(static_cast<uint8_t>(DescriptorsFor(g->Kind)));
    body.push_back(g->Telnet ? kTelnetFlag : 0);
    body.push_back(0);
    // Without telnet an empty state is written whatever the grant holds, because DecodeBody
    // refuses a state on such a line. The cut at half a body leaves room for the other fields.
    PutField(body,
             g->Telnet ? std::span<const uint8_t>(g->TelnetState) : std::span<const uint8_t>(),
             kMaxBody / 2);
    PutField(body, g->Pending, kMaxPending);
    PutText(body, g->Line, kMaxLineText);
  } else if (const Refusal* r = std::get_if<Refusal>(&message)) {
    type = Type::Refusal;
    std::vector<uint8_t> text;
    PutText(text, r->Reason, kMaxReason);
    // Skips the two length bytes PutText put in front; the header's body length already tells
    // where the text ends.
    body.assign(text.begin() + 2, text.end());  // no length of its own: the body is the text
  } else if (const Return* r = std::get_if<Return>(&message)) {
    type = Type::Return;
    Put64(body, r->BytesToCaller);
    Put64(body, r->BytesFromCaller);
    PutField(body, r->TelnetState, kMaxBody / 2);
  }
  // Bytes 0 to 3 are the magic, 4 the type, 5 the version, 6 and 7 the body length. A refusal with
  // a reason of 5 characters is thus 13 bytes long.
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  out.push_back(static_cast<uint8_t>(type));
  out.push_back(kVersion);
  Put16(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void Decoder::Feed(std::span<const uint8_t> bytes) {
  // Next will only repeat the stored error, so further bytes are not kept.
  if (!error_.empty()) return;
  // What was used goes before more is kept, so a long connection does not grow it.
  if (used_ > 0 && used_ == buffer_.size()) {
    // Happens only when everything was used. If part of a message is waiting, the buffer stays as
    // it is and used_ marks where that part begins.
    buffer_.clear();
    used_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

Decoder::Result Decoder::Next(Message& message, std::string& error) {
  // The error sticks: after a bad message there is no known place where the next one starts.
  if (!error_.empty()) {
    error = error_;
    return Result::Error;
  }
  const std::span<const uint8_t> rest(buffer_.data() + used_, buffer_.size() - used_);
  auto fail = [&](std::string why) {
    error_ = std::move(why);
    error = error_;
    return Result::Error;
  };
  // The magic is checked as soon as its bytes are there, so a peer that speaks
  // something else is told at once rather than waited for.
  for (size_t i = 0; i < std::min<size_t>(rest.size(), 4); ++i)
    if (rest[i] != kMagic[i]) return fail("not a loan message (no TXLN header)");
  // An empty or partial header is no error. Past this point, indexes 4 to 7 can be read.
  if (rest.size() < kHeaderSize) return Result::Incomplete;
  const uint8_t typeByte = rest[4];
  const uint8_t version = rest[5];
  const size_t length = rest[6] | static_cast<size_t>(rest[7]) << 8;
  if (typeByte < 1 || typeByte > 4) return fail("no message type " + std::to_string(typeByte));
  const Type type = static_cast<Type>(typeByte);
  // A refusal is accepted from any version, so a peer that speaks another one can still say why it
  // declined.
  if (version != kVersion && type != Type::Refusal)
    return fail("protocol version " + std::to_string(version) + ", this program speaks " +
                std::to_string(kVersion));
  if (length > kMaxBody)
    return fail("a body of " + std::to_string(length) + " bytes, more than " +
                std::to_string(kMaxBody));
  // The header has been judged by now, so a bad one fails without waiting for its body. used_ has
  // not moved, and the next call reads the same header again.
  if (rest.size() < kHeaderSize + length) return Result::Incomplete;
  std::string why;
  if (!DecodeBody(type, rest.subspan(kHeaderSize, length), message, why)) return fail(why);
  // Steps over this message only. When one Feed brought several, calling Next until it returns
  // Incomplete takes them all.
  used_ += kHeaderSize + length;
  return Result::Message;
}

}  // namespace tovrix::loan
