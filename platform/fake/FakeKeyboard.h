// The local keyboard as a test types on it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "platform/fake/FakeClock.h"

namespace tovrix {

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock);
  // When the next typed key comes (it may have come already), if any.
  std::optional<uint64_t> NextKeyAtMs() const;
  // No keys typed, the break key enabled and nothing pending.
  void Reset();
  ~FakeKeyboard() override { clock_.Unwatch(this); }
  FakeKeyboard(const FakeKeyboard&) = delete;
  FakeKeyboard& operator=(const FakeKeyboard&) = delete;
  void Type(const std::string& keys, uint64_t afterMs = 0);
  void TypeExtended(uint8_t scan, uint64_t afterMs = 0);
  void PressBreak() {
    if (breakEnabled) breakPending = true;
  }

  bool KeyPressed() override;
  bool KeyQueued() const override { return !keys_.empty() && keys_.front().first <= clock_.nowMs; }
  uint8_t ReadKey() override;
  void SetBreakEnabled(bool enabled) override { breakEnabled = enabled; }
  bool TakeBreak() override;
  int WaitFd() const override { return -1; }
  void Restore() override { restored = true; }

  bool breakEnabled = true;
  bool breakPending = false;
  bool restored = false;
  size_t Pending() const { return keys_.size(); }

 private:
  FakeClock& clock_;
  std::deque<std::pair<uint64_t, uint8_t>> keys_;
};

}  // namespace tovrix
