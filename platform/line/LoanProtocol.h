// The loan of a caller's line: how tovrix-line, which owns the line, hands it to
// a door the host started and takes it back. This header is the contract between
// the two programs; both encode and decode through it and nothing else.
//
// Transport. A Unix stream socket; its path is in the door's environment as
// TOVRIX_COMn=line:PATH. The door connects, asks, and keeps the connection open
// for as long as it has the line. Closing the connection, however the door ends
// (kill -9 included), gives the line back.
//
// Framing. Every message is a header of eight bytes and a body:
//   bytes 0-3  "TXLN"
//   byte  4    the message type (below)
//   byte  5    the protocol version, 1
//   bytes 6-7  the body's length, little-endian, at most kMaxBody
// Every number in a body is little-endian. A body holds exactly its fields: a
// byte short or left over is a malformed message, and so is a field out of range.
// The header and the Refusal are the same in every version, so that a refusal
// about the version itself is always understood.
//
// The exchange:
//   door -> line  Ask      empty body.
//   line -> door  Grant    the caller's descriptors, attached by SCM_RIGHTS to the
//                          message's first byte, and:
//                            kind         1 byte   1 socket, 2 terminal, 3 pipe pair
//                            descriptors  1 byte   1 (read and write), or 2 for a
//                                                  pipe pair (read first, then write)
//                            flags        1 byte   bit 0: telnet is spoken
//                            reserved     1 byte   0
//                            state        2 bytes length, then the telnet state
//                                                  (TelnetLineState's encoding;
//                                                  empty without telnet)
//                            pending      2 bytes length, then the bytes read from
//                                                  the caller and not yet relayed,
//                                                  raw as they came, at most
//                                                  kMaxPending: the door reads them
//                                                  before the descriptor's own, from
//                                                  the telnet state given
//                            line         2 bytes length, then what the line is,
//                                                  printable text for the door's log
//                          The host's output written before the Ask has gone to the
//                          caller before the Grant is sent. From the Grant on, the
//                          line reads nothing from the caller and stops reading the
//                          host, until the connection closes.
//   line -> door  Refusal  the reason, printable text of at most kMaxReason bytes,
//                          for the door's log. The line closes the connection after
//                          it. Refused: a second borrower while the line is lent, a
//                          borrower that does not descend from the host, an Ask
//                          after the caller has hung up, a malformed Ask or one of
//                          another version.
//   door -> line  Return   sent as the door closes the line, just before it closes
//                          the connection:
//                            to caller    8 bytes  bytes the door sent on the line
//                            from caller  8 bytes  bytes the door read from it
//                            state        2 bytes length, then the telnet state as
//                                                  the door leaves it (empty
//                                                  without telnet)
//                          The line carries on from that state. Without a Return
//                          (the door was killed), or with one that does not
//                          decode, the line keeps the state it had lent.
// Anything else on the connection is a malformed message: the door then ends as
// for a port that does not open, the line ignores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tovrix::loan {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxBody = 8192;
// The door reads the pending bytes into its receive buffer, which is this big.
constexpr size_t kMaxPending = 1024;
constexpr size_t kMaxReason = 512;
constexpr size_t kMaxLineText = 256;

enum class Type : uint8_t { Ask = 1, Grant = 2, Refusal = 3, Return = 4 };
enum class LineKind : uint8_t { Socket = 1, Terminal = 2, PipePair = 3 };

// How many descriptors a Grant of this kind carries.
constexpr size_t DescriptorsFor(LineKind kind) { return kind == LineKind::PipePair ? 2 : 1; }
// "socket", "terminal", "pipe pair".
const char* KindName(LineKind kind);

struct Ask {
  bool operator==(const Ask&) const = default;
};
struct Grant {
  LineKind Kind = LineKind::Socket;
  bool Telnet = false;
  std::vector<uint8_t> TelnetState;
  std::vector<uint8_t> Pending;
  std::string Line;
  bool operator==(const Grant&) const = default;
};
struct Refusal {
  std::string Reason;
  bool operator==(const Refusal&) const = default;
};
struct Return {
  uint64_t BytesToCaller = 0;
  uint64_t BytesFromCaller = 0;
  std::vector<uint8_t> TelnetState;
  bool operator==(const Return&) const = default;
};
using Message = std::variant<Ask, Grant, Refusal, Return>;

// The message on the wire. A field too long for its limit is cut to it, so that
// what goes out always decodes.
std::vector<uint8_t> Encode(const Message& message);

// Takes the bytes of a connection as they arrive, in any pieces, and gives the
// messages they hold. After an error it gives nothing more: the connection is no
// longer in step.
class Decoder {
 public:
  enum class Result { Incomplete, Message, Error };

  void Feed(std::span<const uint8_t> bytes);
  // The next whole message, or Incomplete when more bytes are needed, or Error
  // with a reason a sysop can read.
  Result Next(Message& message, std::string& error);
  // Bytes fed and not yet part of a message.
  size_t Buffered() const { return buffer_.size() - used_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  std::string error_;
};

}  // namespace tovrix::loan
