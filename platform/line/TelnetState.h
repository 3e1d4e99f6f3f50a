// Everything a telnet session on the caller's line is at a given moment, so that
// another process can carry it on from the very next byte: the options in force
// on both sides and where each negotiation stands, where the filter is in the
// stream (even inside a command or a subnegotiation), the CR of an Enter whose
// NUL or LF is still to come, and the terminal type the caller's side reported.
// A program that lends its line hands this over with the line and takes it back
// after, so neither side negotiates again.
//
// Encoded as a versioned blob; Decode refuses anything it did not produce
// (a wrong version, a value out of range, a length past the end, a byte left over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrix {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr uint8_t kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24;
// TERMINAL-TYPE's subnegotiation verbs.
constexpr uint8_t kIs = 0, kSend = 1;
}  // namespace telnet

struct TelnetLineState {
  static constexpr uint8_t kVersion = 1;
  // A terminal type longer than this is no name a terminal gives.
  static constexpr size_t kMaxTerminalType = 40;
  // A subnegotiation is kept up to this many bytes (its option first); past that
  // it is still read to its end, but what it said is not used.
  static constexpr size_t kMaxSub = 64;

  // Where the filter is in the stream.
  enum class Parse : uint8_t {
    Data,
    Iac,     // after IAC
    Option,  // after IAC and WILL/WONT/DO/DONT (in Verb)
    Sub,     // inside IAC SB ... (bytes in Sub)
    SubIac,  // after an IAC inside it
  };
  // One side of one option, after RFC 1143. Unknown: as the board left it, so a
  // request either way is taken as a change and answered. WantYes: we asked to
  // turn it on and wait for the answer. (Nothing here ever asks to turn an option
  // off, so WantNo and the queue are not needed.)
  enum class Side : uint8_t { Unknown, No, Yes, WantYes };
  struct OptionState {
    uint8_t Option = 0;
    Side Ours = Side::Unknown;    // what we perform (DO/DONT ask about it)
    Side Theirs = Side::Unknown;  // what the caller's side performs (WILL/WONT)
    uint8_t Sent = 0;             // negotiations we sent about it so far
    bool operator==(const OptionState&) const = default;
  };

  // Telnet is spoken on the line at all; without it the rest is empty.
  bool Spoken = false;
  // What the session accepts when the caller's side asks: TRANSMIT-BINARY both
  // ways, and TERMINAL-TYPE (whose answer is then asked for).
  bool AcceptBinary = false;
  bool AcceptTerminalType = false;

  Parse ParseState = Parse::Data;
  uint8_t Verb = 0;                // with Parse::Option
  std::vector<uint8_t> Sub;        // with Parse::Sub/SubIac: the bytes so far, at most kMaxSub
  bool SubOverflow = false;        // it had more than kMaxSub
  bool AfterCr = false;            // the last data byte was a CR (its NUL or LF goes)
  bool TerminalTypeAsked = false;  // SEND went out, no IS has come back yet
  // Options not at Unknown with nothing sent, in increasing order of Option.
  std::vector<OptionState> Options;
  // What the caller's side answered to SEND: printable ASCII, at most
  // kMaxTerminalType; empty without an answer.
  std::string TerminalType;

  bool operator==(const TelnetLineState&) const = default;

  // The state of one option (Unknown on both sides when it is not listed).
  OptionState Of(uint8_t option) const;
  // TRANSMIT-BINARY: the caller's side sends us binary / we send it binary.
  bool BinaryIn() const { return Of(telnet::kBinary).Theirs == Side::Yes; }
  bool BinaryOut() const { return Of(telnet::kBinary).Ours == Side::Yes; }

  std::vector<uint8_t> Encode() const;
  static std::optional<TelnetLineState> Decode(std::span<const uint8_t> bytes);
};

// A terminal type as it may be kept: every byte printable ASCII, not too long.
bool UsableTerminalType(std::span<const uint8_t> name);

}  // namespace tovrix
