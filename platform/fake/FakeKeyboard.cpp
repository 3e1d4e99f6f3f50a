/*
 * Plays typed keys back to the program from a queue of bytes, each stamped with the clock time at
 * which it comes due. The front entry alone decides whether a key is waiting and what is read
 * next. The constructor gives the clock a callback on this object, registered under its address,
 * which the destructor takes back.
 */
#include "platform/fake/FakeKeyboard.h"

namespace tovrix {

FakeKeyboard::FakeKeyboard(FakeClock& clock) : clock_(clock) {
  clock_.Watch(this, [this] { return NextKeyAtMs(); });
}

void FakeKeyboard::Type(const std::string& keys, uint64_t afterMs) {
  for (unsigned char b : keys) keys_.emplace_back(clock_.nowMs + afterMs, b);
}

void FakeKeyboard::TypeExtended(uint8_t scan, uint64_t afterMs) {
  keys_.emplace_back(clock_.nowMs + afterMs, 0);
  keys_.emplace_back(clock_.nowMs + afterMs, scan);
}

std::optional<uint64_t> FakeKeyboard::NextKeyAtMs() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front().first;
}

void FakeKeyboard::Reset() {
  keys_.clear();
  breakEnabled = true;
  breakPending = false;
  restored = false;
}

bool FakeKeyboard::KeyPressed() { return !keys_.empty() && keys_.front().first <= clock_.nowMs; }

uint8_t FakeKeyboard::ReadKey() {
  if (keys_.empty()) return 0;
  uint8_t b = keys_.front().second;
  keys_.pop_front();
  return b;
}

bool FakeKeyboard::TakeBreak() {
  bool b = breakPending;
  breakPending = false;
  return b;
}

}  // namespace tovrix
