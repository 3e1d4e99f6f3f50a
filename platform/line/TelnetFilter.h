// The telnet layer of a caller on a socket: takes the protocol's commands out of
// what the caller sends, keeps the session at server-side echo and
// suppress-go-ahead (asking for them itself when told to open the session), and
// escapes 0xFF going out. Its state persists between reads, so a command split
// over reads is still taken out whole, and it can be saved and restored whole
// (TelnetLineState), so another process can carry the session on.
//
// Option state follows the "Q method" of RFC 1143 for the options it asks for:
// an answer to our own request is never answered again, and a request for a
// state already in force is not answered at all, so two sides can never keep
// each other negotiating.
//
// Told to, it also agrees to TRANSMIT-BINARY both ways (RFC 856: then the CR of
// an Enter is taken as it comes, with no NUL or LF to drop) and to TERMINAL-TYPE
// (RFC 1091), whose name it asks for once the caller's side agrees.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/ByteBuffer.h"
#include "platform/line/TelnetState.h"

namespace tovrix {

// What a session agrees to besides echo and suppress-go-ahead, and asks for
// when it opens.
struct TelnetOptions {
  bool Binary = false;        // TRANSMIT-BINARY, both ways
  bool TerminalType = false;  // TERMINAL-TYPE, and the name it reports
};

class TelnetFilter {
 public:
  // Negotiations sent per option per visit, our own requests included; past it a
  // peer that keeps asking is ignored, so a broken one cannot keep us in a loop.
  static constexpr int kAnswersPerOption = 32;

  TelnetFilter() = default;
  // Carries on a session saved by SaveState, from the very next byte.
  explicit TelnetFilter(const TelnetLineState& state) { Restore(state); }

  // What it agrees to from now on when the caller's side asks (and what Open asks for).
  void Accept(TelnetOptions options);
  // Appends the session's opening requests (WILL ECHO, WILL SGA, DO SGA, then
  // WILL and DO BINARY and DO TTYPE as accepted) and notes them as asked for.
  void Open(ByteBuffer& requests);
  // True while a request of Open has had no answer, yes or no, or the terminal
  // type has been asked for and not yet told.
  bool Opening() const;

  // Takes one received byte. Returns the data byte it completes (0-255), or -1
  // when it belongs to a command or is the NUL/LF of a CR pair. Answers to
  // requests are appended to `answers`, ready to be sent.
  int Take(uint8_t byte, ByteBuffer& answers);

  // Appends a data byte as it goes on the wire (0xFF doubled, in binary too).
  static void AppendData(ByteBuffer& out, uint8_t byte) {
    out.push_back(byte);
    if (byte == telnet::kIac) out.push_back(telnet::kIac);
  }

  // The session as it stands (Spoken is true), and the same put back.
  TelnetLineState SaveState() const;
  void Restore(const TelnetLineState& state);

  // The name the caller's side reported for its terminal; empty without one.
  const std::string& TerminalType() const { return terminalType_; }
  bool BinaryIn() const { return theirs_[telnet::kBinary] == Side::Yes; }
  bool BinaryOut() const { return ours_[telnet::kBinary] == Side::Yes; }

 private:
  using Parse = TelnetLineState::Parse;
  using Side = TelnetLineState::Side;

  void Negotiate(uint8_t verb, uint8_t option, ByteBuffer& answers);
  // A request to turn one side on (DO for ours, WILL for theirs) or off. Enable
  // returns true when it turned the side on.
  bool Enable(Side& side, bool acceptable, uint8_t yes, uint8_t no, uint8_t option,
              ByteBuffer& answers);
  void Disable(Side& side, uint8_t no, uint8_t option, ByteBuffer& answers);
  void Send(uint8_t verb, uint8_t option, ByteBuffer& out);
  void AskTerminalType(ByteBuffer& out);
  void Collect(uint8_t byte);
  void EndSub();

  Parse state_ = Parse::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  TelnetOptions accept_;
  std::array<Side, 256> ours_{};    // options we perform (DO/DONT ask about them)
  std::array<Side, 256> theirs_{};  // options the caller's side performs (WILL/WONT)
  std::array<uint8_t, 256> sent_{};
  std::array<uint8_t, TelnetLineState::kMaxSub> sub_{};
  size_t subLength_ = 0;
  bool subOverflow_ = false;
  bool terminalTypeAsked_ = false;
  std::string terminalType_;
};

}  // namespace tovrix
