#include "platform/line/RemoteKeyTranslator.h"

namespace tovrix {

namespace {

constexpr uint8_t kEsc = 0x1B, kDel = 0x7F, kBs = 8;

bool ParameterOrIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool Parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool Final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void RemoteKeyTranslator::Take(uint8_t byte, uint64_t nowMs) {
  if (raw_) Emit(byte);
  // The wait runs from a sequence's last byte, so a slow line's splits still decode.
  if (state_ != State::Idle) lastAtMs_ = nowMs;
  Step(byte, nowMs);
}

uint8_t RemoteKeyTranslator::NextKey() {
  const uint8_t key = static_cast<uint8_t>(keys_[next_++]);
  if (next_ == keys_.size()) {
    keys_.clear();
    next_ = 0;
  }
  return key;
}

void RemoteKeyTranslator::PassRaw(bool on) {
  if (on == raw_) return;
  if (on && state_ != State::Idle) {
    // What is held goes out as it came; the rest of its sequence follows raw.
    if (!discard_)
      for (size_t i = 0; i < length_; ++i) Emit(held_[i]);
    discard_ = true;
  }
  raw_ = on;
}

void RemoteKeyTranslator::Drop() {
  keys_.clear();
  next_ = 0;
  if (state_ != State::Idle) discard_ = true;
}

void RemoteKeyTranslator::Emit(uint8_t key) { keys_.push_back(static_cast<char>(key)); }

void RemoteKeyTranslator::EmitCsi(uint8_t final) {
  if (raw_) return;
  Emit(kEsc);
  Emit('[');
  Emit(final);
}

void RemoteKeyTranslator::Reset() {
  state_ = State::Idle;
  discard_ = false;
  length_ = 0;
}

bool RemoteKeyTranslator::Hold(uint8_t byte) {
  if (length_ >= kMaxSequence) return false;
  if (!discard_) held_[length_] = byte;
  ++length_;
  return true;
}

void RemoteKeyTranslator::DeliverHeld() {
  // Typed by hand: each byte is a key, as it would be without the translator.
  const size_t held = discard_ ? 0 : length_;
  Reset();
  if (raw_) return;
  for (size_t i = 0; i < held; ++i) Emit(held_[i] == kDel ? kBs : held_[i]);
}

void RemoteKeyTranslator::Abort(uint8_t byte, uint64_t nowMs) {
  // Not a sequence a terminal sends (a control key inside it, or noise): what was
  // held goes, and the byte is read as if nothing had come before it.
  Reset();
  Plain(byte, nowMs);
}

void RemoteKeyTranslator::Plain(uint8_t byte, uint64_t nowMs) {
  if (byte == kEsc) {
    state_ = State::Esc;
    // Started while bytes pass raw, it has already gone out.
    discard_ = raw_;
    length_ = 0;
    Hold(byte);
    lastAtMs_ = nowMs;
    return;
  }
  if (!raw_) Emit(byte == kDel ? kBs : byte);
}

void RemoteKeyTranslator::Step(uint8_t byte, uint64_t nowMs) {
  switch (state_) {
    case State::Idle: Plain(byte, nowMs); return;

    case State::Esc:
      if (byte == '[' || byte == 'O') {
        Hold(byte);
        state_ = byte == '[' ? State::Csi : State::Ss3;
        return;
      }
      // ESC and then a key that starts no sequence: both are keys. A second ESC
      // starts afresh.
      if (!discard_ && !raw_) Emit(kEsc);
      Reset();
      Plain(byte, nowMs);
      return;

    case State::Csi:
      if (length_ == 2 && byte == '[') {
        Hold(byte);
        state_ = State::LinuxFkey;
      } else if (length_ == 2 && byte == 'M') {
        Hold(byte);
        state_ = State::Mouse;
        mouseLeft_ = 3;
      } else if (ParameterOrIntermediate(byte)) {
        if (!Hold(byte)) Abort(byte, nowMs);
      } else if (Final(byte)) {
        EndCsi(byte);
      } else {
        Abort(byte, nowMs);
      }
      return;

    case State::Ss3:
      // A digit or ';' before the letter is a modifier (an old xterm's Ctrl-F1).
      if (Parameter(byte)) {
        if (!Hold(byte)) Abort(byte, nowMs);
      } else if (Final(byte)) {
        EndSs3(byte);
      } else {
        Abort(byte, nowMs);
      }
      return;

    case State::LinuxFkey:
      if (Final(byte)) {
        Reset();
      } else {
        Abort(byte, nowMs);
      }
      return;

    case State::Mouse:
      // Button and position are raw bytes from 32 up; a control byte means this
      // was no mouse report.
      if (byte < 0x20 || !Hold(byte)) {
        Abort(byte, nowMs);
      } else if (--mouseLeft_ == 0) {
        Reset();
      }
      return;
  }
}

void RemoteKeyTranslator::EndCsi(uint8_t final) {
  const bool mine = !discard_;
  // held_ is ESC, '[', then the parameters.
  const size_t params = length_ - 2;
  const uint8_t first = params > 0 ? held_[2] : 0;
  Reset();
  if (!mine) return;
  if (params == 0) {
    switch (final) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'H':
      case 'K': EmitCsi(final); return;
      case 'F': EmitCsi('K'); return;
      default: return;
    }
  }
  if (params == 1 && final == '~') {
    if (first == '1' || first == '7') EmitCsi('H');
    if (first == '4' || first == '8') EmitCsi('K');
  }
}

void RemoteKeyTranslator::EndSs3(uint8_t final) {
  const bool mine = !discard_ && length_ == 2;
  Reset();
  if (!mine) return;
  if (final >= 'A' && final <= 'D') EmitCsi(final);
  if (final == 'H') EmitCsi('H');
  if (final == 'F') EmitCsi('K');
}

}  // namespace tovrix
