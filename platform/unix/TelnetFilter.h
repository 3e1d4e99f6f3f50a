// The telnet layer of a caller on a socket: takes the protocol's commands out of
// what the caller sends, answers option requests so the session keeps the
// server-side echo and suppress-go-ahead the board set up, and escapes 0xFF going
// out. Its state persists between reads, so a command split over reads is still
// taken out whole.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tovrix {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr uint8_t kSb = 250, kSe = 240;
constexpr uint8_t kEcho = 1, kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetFilter {
 public:
  // Answers per option per visit; past it a peer that keeps asking is ignored, so
  // a broken one cannot keep us in a negotiation loop.
  static constexpr int kAnswersPerOption = 32;

  // Takes one received byte. Returns the data byte it completes (0-255), or -1
  // when it belongs to a command or is the NUL/LF of a CR pair. Answers to
  // requests are appended to `answers`, ready to be sent.
  int Take(uint8_t byte, std::vector<uint8_t>& answers);

  // Appends a data byte as it goes on the wire (0xFF doubled).
  static void AppendData(std::vector<uint8_t>& out, uint8_t byte) {
    out.push_back(byte);
    if (byte == telnet::kIac) out.push_back(telnet::kIac);
  }

 private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  // What we know of one side of an option. Unknown: as the board left it.
  enum class Known : uint8_t { Unknown, On, Off };

  int Command(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& answers);
  void Answer(uint8_t verb, uint8_t option, std::vector<uint8_t>& answers);

  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::array<Known, 256> ours_{};    // options we perform (DO/DONT ask about them)
  std::array<Known, 256> theirs_{};  // options the caller's side performs (WILL/WONT)
  std::array<uint8_t, 256> answered_{};
};

}  // namespace tovrix
