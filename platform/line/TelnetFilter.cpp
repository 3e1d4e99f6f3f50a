#include "platform/line/TelnetFilter.h"

#include <algorithm>
#include <span>

namespace tovrix {

using namespace telnet;

int TelnetFilter::Take(uint8_t byte, ByteBuffer& answers) {
  switch (state_) {
    case Parse::Data:
      if (byte == kIac) {
        state_ = Parse::Iac;
        return -1;
      }
      // Binary data is taken as it comes: a CR there is no Enter.
      if (BinaryIn()) {
        afterCr_ = false;
        return byte;
      }
      // Enter arrives as CR NUL or CR LF; the program wants the CR alone.
      if (afterCr_ && (byte == 0 || byte == '\n')) {
        afterCr_ = false;
        return -1;
      }
      afterCr_ = byte == '\r';
      return byte;
    case Parse::Iac:
      state_ = Parse::Data;
      if (byte == kIac) {
        afterCr_ = false;
        return kIac;
      }
      if (byte >= kWill && byte <= kDont) {
        verb_ = byte;
        state_ = Parse::Option;
      } else if (byte == kSb) {
        state_ = Parse::Sub;
        subLength_ = 0;
        subOverflow_ = false;
      }
      // Anything else (NOP, GA, AYT, a stray SE...) is a command on its own.
      return -1;
    case Parse::Option:
      state_ = Parse::Data;
      Negotiate(verb_, byte, answers);
      verb_ = 0;
      return -1;
    case Parse::Sub:
      if (byte == kIac) {
        state_ = Parse::SubIac;
      } else {
        Collect(byte);
      }
      return -1;
    case Parse::SubIac:
      if (byte == kSe) {
        state_ = Parse::Data;
        EndSub();
        subLength_ = 0;
        subOverflow_ = false;
      } else if (byte == kIac) {
        state_ = Parse::Sub;  // an escaped 0xFF inside the subnegotiation
        Collect(kIac);
      } else if (byte < kSe) {
        // No command follows: a 0xFF the peer forgot to double, still inside.
        state_ = Parse::Sub;
        Collect(kIac);
        Collect(byte);
      } else {
        // A peer that never closed its subnegotiation: the command starts anew.
        state_ = Parse::Iac;
        subLength_ = 0;
        subOverflow_ = false;
        return Take(byte, answers);
      }
      return -1;
  }
  return -1;
}

void TelnetFilter::Collect(uint8_t byte) {
  if (subLength_ < sub_.size()) {
    sub_[subLength_++] = byte;
  } else {
    subOverflow_ = true;
  }
}

void TelnetFilter::EndSub() {
  // Only the terminal's name is used, and only as the answer to our SEND.
  if (subLength_ < 2 || sub_[0] != kTerminalType || sub_[1] != kIs || !terminalTypeAsked_) return;
  terminalTypeAsked_ = false;
  const std::span<const uint8_t> name(sub_.data() + 2, subLength_ - 2);
  // A name too long or not printable is no name; the type stays unknown.
  if (!subOverflow_ && UsableTerminalType(name)) terminalType_.assign(name.begin(), name.end());
}

void TelnetFilter::Accept(TelnetOptions options) { accept_ = options; }

void TelnetFilter::Open(ByteBuffer& requests) {
  // The caller's terminal gets our echo and no go-ahead signals either way.
  auto want = [&](Side& side, uint8_t verb, uint8_t option) {
    if (side == Side::Yes) {
      if (option == kTerminalType && terminalType_.empty()) AskTerminalType(requests);
      return;
    }
    side = Side::WantYes;
    Send(verb, option, requests);
  };
  want(ours_[kEcho], kWill, kEcho);
  want(ours_[kSuppressGoAhead], kWill, kSuppressGoAhead);
  want(theirs_[kSuppressGoAhead], kDo, kSuppressGoAhead);
  if (accept_.Binary) {
    want(ours_[kBinary], kWill, kBinary);
    want(theirs_[kBinary], kDo, kBinary);
  }
  if (accept_.TerminalType) want(theirs_[kTerminalType], kDo, kTerminalType);
}

bool TelnetFilter::Opening() const {
  if (terminalTypeAsked_) return true;
  for (size_t i = 0; i < ours_.size(); ++i)
    if (ours_[i] == Side::WantYes || theirs_[i] == Side::WantYes) return true;
  return false;
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, ByteBuffer& answers) {
  switch (verb) {
    case kDo:
      // We echo and suppress go-ahead, and send binary when agreed to; nothing else.
      Enable(ours_[option],
             option == kEcho || option == kSuppressGoAhead || (option == kBinary && accept_.Binary),
             kWill, kWont, option, answers);
      break;
    case kWill: {
      // The caller may suppress go-ahead, send binary and tell its terminal
      // type as agreed; echoing locally would double every key.
      const bool acceptable = option == kSuppressGoAhead || (option == kBinary && accept_.Binary) ||
                              (option == kTerminalType && accept_.TerminalType);
      if (Enable(theirs_[option], acceptable, kDo, kDont, option, answers) &&
          option == kTerminalType)
        AskTerminalType(answers);
      break;
    }
    case kDont: Disable(ours_[option], kWont, option, answers); break;
    case kWont:
      Disable(theirs_[option], kDont, option, answers);
      if (option == kTerminalType) terminalTypeAsked_ = false;
      break;
    default: break;
  }
}

bool TelnetFilter::Enable(Side& side, bool acceptable, uint8_t yes, uint8_t no, uint8_t option,
                          ByteBuffer& answers) {
  switch (side) {
    case Side::Yes: return false;  // already on: answering would invite an answer back
    case Side::WantYes:
      side = Side::Yes;  // the answer to our own request
      return true;
    case Side::Unknown:
    case Side::No:
      // A refusal is sent again each time it is asked for; a peer that follows
      // the protocol does not ask again, and the cap stops one that does.
      side = acceptable ? Side::Yes : Side::No;
      Send(acceptable ? yes : no, option, answers);
      return acceptable;
  }
  return false;
}

void TelnetFilter::Disable(Side& side, uint8_t no, uint8_t option, ByteBuffer& answers) {
  switch (side) {
    case Side::No: return;  // already off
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

void TelnetFilter::AskTerminalType(ByteBuffer& out) {
  // Counted with the option's negotiations, so a peer that keeps turning it on
  // and off cannot keep us asking.
  if (sent_[kTerminalType] >= kAnswersPerOption) return;
  ++sent_[kTerminalType];
  for (uint8_t b : {kIac, kSb, kTerminalType, kSend, kIac, kSe}) out.push_back(b);
  terminalTypeAsked_ = true;
}

TelnetLineState TelnetFilter::SaveState() const {
  TelnetLineState s;
  s.Spoken = true;
  s.AcceptBinary = accept_.Binary;
  s.AcceptTerminalType = accept_.TerminalType;
  s.ParseState = state_;
  s.Verb = state_ == Parse::Option ? verb_ : 0;
  if (state_ == Parse::Sub || state_ == Parse::SubIac) {
    s.Sub.assign(sub_.begin(), sub_.begin() + static_cast<std::ptrdiff_t>(subLength_));
    s.SubOverflow = subOverflow_;
  }
  s.AfterCr = afterCr_;
  s.TerminalTypeAsked = terminalTypeAsked_;
  for (size_t i = 0; i < ours_.size(); ++i) {
    if (ours_[i] == Side::Unknown && theirs_[i] == Side::Unknown && sent_[i] == 0) continue;
    s.Options.push_back({static_cast<uint8_t>(i), ours_[i], theirs_[i], sent_[i]});
  }
  s.TerminalType = terminalType_;
  return s;
}

void TelnetFilter::Restore(const TelnetLineState& s) {
  *this = TelnetFilter();
  accept_ = {s.AcceptBinary, s.AcceptTerminalType};
  state_ = s.ParseState;
  verb_ = s.Verb;
  subLength_ = std::min(s.Sub.size(), sub_.size());
  std::copy(s.Sub.begin(), s.Sub.begin() + static_cast<std::ptrdiff_t>(subLength_), sub_.begin());
  subOverflow_ = s.SubOverflow || s.Sub.size() > sub_.size();
  afterCr_ = s.AfterCr;
  terminalTypeAsked_ = s.TerminalTypeAsked;
  for (const TelnetLineState::OptionState& o : s.Options) {
    ours_[o.Option] = o.Ours;
    theirs_[o.Option] = o.Theirs;
    sent_[o.Option] = o.Sent;
  }
  terminalType_ = s.TerminalType;
}

}  // namespace tovrix
