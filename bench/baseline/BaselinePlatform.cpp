/*
 * Wraps a Clock so that time, pauses and hang-up state pass straight through, while a wait for
 * input is cut to kTickMs. The wrapper owns the clock it is given.
 */
#include "bench/baseline/BaselinePlatform.h"

#include <algorithm>
#include <utility>

namespace tovrix::baseline {

namespace {

// Every wait for input lasts at most one tick.
class Ticking : public Clock {
 public:
  explicit Ticking(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {}

  TimeOfDay Now() override { return clock_->Now(); }
  void Pause(unsigned ms) override { clock_->Pause(ms); }
  bool WaitForInput(std::span<const int> fds, unsigned ms) override {
    // A 250 ms request goes on as 10 and a 3 ms one stays 3, so this may return well before the
    // time asked for.
    return clock_->WaitForInput(fds, std::min(ms, kTickMs));
  }
  bool HangUpRequested() const override { return clock_->HangUpRequested(); }
  std::string HangUpCause() const override { return clock_->HangUpCause(); }

 private:
  std::unique_ptr<Clock> clock_;
};

}  // namespace

std::unique_ptr<Clock> TickingClock(std::unique_ptr<Clock> clock) {
  return std::make_unique<Ticking>(std::move(clock));
}

}  // namespace tovrix::baseline
