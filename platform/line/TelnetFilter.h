// The telnet layer of a caller on a socket: takes the protocol's commands out of
// what the caller sends, keeps the session at server-side echo and
// suppress-go-ahead (asking for them itself when told to open the session), and
// escapes 0xFF going out. Its state persists between reads, so a command split
// over reads is still taken out whole.
//
// Option state follows the "Q method" of RFC 1143 for the options it asks for:
// an answer to our own request is never answered again, and a request for a
// state already in force is not answered at all, so two sides can never keep
// each other negotiating.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/line/ByteBuffer.h"

namespace tovrix {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr uint8_t kSb = 250, kSe = 240;
constexpr uint8_t kEcho = 1, kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetFilter {
 public:
  // Negotiations sent per option per visit, our own requests included; past it a
  // peer that keeps asking is ignored, so a broken one cannot keep us in a loop.
  static constexpr int kAnswersPerOption = 32;

  // Appends the session's opening requests (WILL ECHO, WILL SGA, DO SGA) and
  // notes them as asked for.
  void Open(ByteBuffer& requests);
  // True while a request of Open has had no answer, yes or no.
  bool Opening() const;

  // Takes one received byte. Returns the data byte it completes (0-255), or -1
  // when it belongs to a command or is the NUL/LF of a CR pair. Answers to
  // requests are appended to `answers`, ready to be sent.
  int Take(uint8_t byte, ByteBuffer& answers);

  // Appends a data byte as it goes on the wire (0xFF doubled).
  static void AppendData(ByteBuffer& out, uint8_t byte) {
    out.push_back(byte);
    if (byte == telnet::kIac) out.push_back(telnet::kIac);
  }

 private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  // One side of one option. Unknown: as the board left it, so a request either
  // way is taken as a change and answered. WantYes: we asked to turn it on and
  // wait for the answer. (We never ask to turn an option off, so RFC 1143's
  // WantNo and its queue are not needed.)
  enum class Side : uint8_t { Unknown, No, Yes, WantYes };

  void Negotiate(uint8_t verb, uint8_t option, ByteBuffer& answers);
  // A request to turn one side on (DO for ours, WILL for theirs) or off.
  void Enable(Side& side, bool acceptable, uint8_t yes, uint8_t no, uint8_t option,
              ByteBuffer& answers);
  void Disable(Side& side, uint8_t no, uint8_t option, ByteBuffer& answers);
  void Send(uint8_t verb, uint8_t option, ByteBuffer& out);

  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::array<Side, 256> ours_{};    // options we perform (DO/DONT ask about them)
  std::array<Side, 256> theirs_{};  // options the caller's side performs (WILL/WONT)
  std::array<uint8_t, 256> sent_{};
};

}  // namespace tovrix
