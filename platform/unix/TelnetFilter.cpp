#include "platform/unix/TelnetFilter.h"

namespace tovrix {

using namespace telnet;

int TelnetFilter::Take(uint8_t byte, std::vector<uint8_t>& answers) {
  switch (state_) {
    case State::Data:
      if (byte == kIac) {
        state_ = State::Iac;
        return -1;
      }
      // Enter arrives as CR NUL or CR LF; the program wants the CR alone.
      if (afterCr_ && (byte == 0 || byte == '\n')) {
        afterCr_ = false;
        return -1;
      }
      afterCr_ = byte == '\r';
      return byte;
    case State::Iac:
      state_ = State::Data;
      if (byte == kIac) {
        afterCr_ = false;
        return kIac;
      }
      if (byte >= kWill && byte <= kDont) {
        verb_ = byte;
        state_ = State::Option;
      } else if (byte == kSb) {
        state_ = State::Sub;
      }
      // Anything else (NOP, GA, AYT, a stray SE...) is a command on its own.
      return -1;
    case State::Option:
      state_ = State::Data;
      Negotiate(verb_, byte, answers);
      return -1;
    case State::Sub:
      // Nothing here uses what a subnegotiation says, so it is not kept at all.
      if (byte == kIac) state_ = State::SubIac;
      return -1;
    case State::SubIac:
      if (byte == kSe) {
        state_ = State::Data;
      } else if (byte == kIac) {
        state_ = State::Sub;  // an escaped 0xFF inside the subnegotiation
      } else if (byte < kSe) {
        // No command follows: a 0xFF the peer forgot to double, still inside.
        state_ = State::Sub;
      } else {
        // A peer that never closed its subnegotiation: the command starts anew.
        state_ = State::Iac;
        return Take(byte, answers);
      }
      return -1;
  }
  return -1;
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& answers) {
  const bool keep = option == kEcho || option == kSuppressGoAhead;
  switch (verb) {
    case kDo:
      // Agreement is always sent: the board may have asked for these itself, and
      // this request may be the caller's acknowledgement of that.
      ours_[option] = keep ? Known::On : Known::Off;
      Answer(keep ? kWill : kWont, option, answers);
      break;
    case kWill:
      // The caller may suppress go-ahead; echoing locally would double every key.
      if (option == kSuppressGoAhead) {
        theirs_[option] = Known::On;
        Answer(kDo, option, answers);
      } else {
        theirs_[option] = Known::Off;
        Answer(kDont, option, answers);
      }
      break;
    case kDont:
      // A switch-off is acknowledged only when it changes something; answering
      // one for an option already off would start a loop with the peer.
      if (ours_[option] != Known::Off) {
        ours_[option] = Known::Off;
        Answer(kWont, option, answers);
      }
      break;
    case kWont:
      if (theirs_[option] != Known::Off) {
        theirs_[option] = Known::Off;
        Answer(kDont, option, answers);
      }
      break;
    default:
      break;
  }
}

void TelnetFilter::Answer(uint8_t verb, uint8_t option, std::vector<uint8_t>& answers) {
  if (answered_[option] >= kAnswersPerOption) return;
  ++answered_[option];
  answers.push_back(kIac);
  answers.push_back(verb);
  answers.push_back(option);
}

}  // namespace tovrix
