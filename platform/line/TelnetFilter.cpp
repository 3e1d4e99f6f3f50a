#include "platform/line/TelnetFilter.h"

namespace tovrix {

using namespace telnet;

int TelnetFilter::Take(uint8_t byte, ByteBuffer& answers) {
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

void TelnetFilter::Open(ByteBuffer& requests) {
  // The caller's terminal gets our echo and no go-ahead signals either way.
  for (Side* side : {&ours_[kEcho], &ours_[kSuppressGoAhead], &theirs_[kSuppressGoAhead]}) {
    if (*side == Side::Yes) continue;
    *side = Side::WantYes;
  }
  Send(kWill, kEcho, requests);
  Send(kWill, kSuppressGoAhead, requests);
  Send(kDo, kSuppressGoAhead, requests);
}

bool TelnetFilter::Opening() const {
  return ours_[kEcho] == Side::WantYes || ours_[kSuppressGoAhead] == Side::WantYes ||
         theirs_[kSuppressGoAhead] == Side::WantYes;
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, ByteBuffer& answers) {
  switch (verb) {
    case kDo:
      // We echo and suppress go-ahead; nothing else.
      Enable(ours_[option], option == kEcho || option == kSuppressGoAhead, kWill, kWont, option,
             answers);
      break;
    case kWill:
      // The caller may suppress go-ahead; echoing locally would double every key.
      Enable(theirs_[option], option == kSuppressGoAhead, kDo, kDont, option, answers);
      break;
    case kDont:
      Disable(ours_[option], kWont, option, answers);
      break;
    case kWont:
      Disable(theirs_[option], kDont, option, answers);
      break;
    default:
      break;
  }
}

void TelnetFilter::Enable(Side& side, bool acceptable, uint8_t yes, uint8_t no, uint8_t option,
                          ByteBuffer& answers) {
  switch (side) {
    case Side::Yes:
      return;  // already on: answering would invite an answer back
    case Side::WantYes:
      side = Side::Yes;  // the answer to our own request
      return;
    case Side::Unknown:
    case Side::No:
      // A refusal is sent again each time it is asked for; a peer that follows
      // the protocol does not ask again, and the cap stops one that does.
      side = acceptable ? Side::Yes : Side::No;
      Send(acceptable ? yes : no, option, answers);
      return;
  }
}

void TelnetFilter::Disable(Side& side, uint8_t no, uint8_t option, ByteBuffer& answers) {
  switch (side) {
    case Side::No:
      return;  // already off
    case Side::WantYes:
      side = Side::No;  // our request refused
      return;
    case Side::Unknown:
    case Side::Yes:
      side = Side::No;
      Send(no, option, answers);
      return;
  }
}

void TelnetFilter::Send(uint8_t verb, uint8_t option, ByteBuffer& out) {
  if (sent_[option] >= kAnswersPerOption) return;
  ++sent_[option];
  out.push_back(kIac);
  out.push_back(verb);
  out.push_back(option);
}

}  // namespace tovrix
