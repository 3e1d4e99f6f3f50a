// The simulated clock: a pause or a wait advances it at once, so minute-long
// retries run in microseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace tovrix {

class FakeClock : public Clock {
 public:
  static constexpr uint64_t kNoonMs = 12 * 3600 * 1000;
  static constexpr uint64_t kDefaultLimitMs = 4 * 3600 * 1000;
  uint64_t nowMs = kNoonMs;
  // A test that never ends its loop fails instead of hanging: simulated time past
  // this limit throws.
  uint64_t limitMs = kNoonMs + kDefaultLimitMs;
  // Back to noon with the default limit, no pauses or waits recorded, no hang-up
  // request; the fakes watching it stay.
  void Reset();
  TimeOfDay Now() override;
  void Pause(unsigned ms) override;
  bool WaitForInput(std::span<const int> fds, unsigned ms) override;
  bool HangUpRequested() const override { return hangUpAtMs && nowMs >= *hangUpAtMs; }
  std::string HangUpCause() const override { return hangUpCause; }
  std::string hangUpCause = "SIGHUP";
  // Time that passes doing something (a slow read): throws past limitMs.
  void Spend(uint64_t ms);
  std::vector<unsigned> pauses;  // every Pause, in order
  // The hang-up request comes at this simulated time; a pause or wait that spans
  // it ends there, one that starts later returns at once.
  std::optional<uint64_t> hangUpAtMs;
  void RequestHangUp() { hangUpAtMs = nowMs; }
  // How far a wait of ms from now may run: up to a pending request, not past it.
  uint64_t WaitEnd(uint64_t ms) const;
  // The fakes that hold input for later tell the clock when it comes, so that a
  // wait for input ends there, as a real one would. A wait with nothing to end it
  // (no limit, no input to come) throws instead of hanging the test.
  using NextInput = std::function<std::optional<uint64_t>()>;
  void Watch(const void* owner, NextInput next);
  void Unwatch(const void* owner);
  std::vector<unsigned> waits;  // the limit of every WaitForInput, in order

 private:
  std::vector<std::pair<const void*, NextInput>> sources_;
};

}  // namespace tovrix
