/*
 * Keeps simulated time as a count of milliseconds that pauses, waits and spent time move forward,
 * throwing once it passes limitMs. A wait for input asks the watched sources when their next input
 * is due, then jumps to whichever comes first: that input, the hang-up or the time limit.
 */
#include "platform/fake/FakeClock.h"

#include <algorithm>
#include <stdexcept>

namespace tovrix {

TimeOfDay FakeClock::Now() {
  uint64_t ms = nowMs % (24ull * 3600 * 1000);
  TimeOfDay t;
  t.hour = static_cast<uint8_t>(ms / 3600000);
  t.minute = static_cast<uint8_t>(ms / 60000 % 60);
  t.second = static_cast<uint8_t>(ms / 1000 % 60);
  t.hundredths = static_cast<uint8_t>(ms / 10 % 100);
  return t;
}

// A request already in the past gives nowMs, so time never runs backwards.
uint64_t FakeClock::WaitEnd(uint64_t ms) const {
  const uint64_t end = nowMs + ms;
  if (hangUpAtMs) return std::max(nowMs, std::min(end, *hangUpAtMs));
  return end;
}

void FakeClock::Pause(unsigned ms) {
  pauses.push_back(ms);
  nowMs = WaitEnd(ms);
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
}

void FakeClock::Reset() {
  nowMs = kNoonMs;
  limitMs = kNoonMs + kDefaultLimitMs;
  pauses.clear();
  waits.clear();
  hangUpAtMs.reset();
}

void FakeClock::Spend(uint64_t ms) {
  nowMs += ms;
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
}

bool FakeClock::WaitForInput(std::span<const int>, unsigned ms) {
  waits.push_back(ms);
  constexpr uint64_t kNever = UINT64_MAX;
  uint64_t end = ms == kWaitForever ? kNever : nowMs + ms;
  bool input = false;
  if (hangUpAtMs && *hangUpAtMs < end) {
    end = std::max(nowMs, *hangUpAtMs);
    input = true;
  }
  // Each source may pull end earlier, so the soonest one decides. Input due exactly at the
  // deadline still counts as input, and input overdue since before now ends the wait at nowMs.
  for (const auto& [owner, next] : sources_) {
    const std::optional<uint64_t> at = next();
    if (at && *at <= end) {
      end = std::max(nowMs, *at);
      input = true;
    }
  }
  if (end == kNever) throw std::runtime_error("a wait for input that never comes");
  nowMs = end;
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
  return input;
}

void FakeClock::Watch(const void* owner, NextInput next) {
  sources_.emplace_back(owner, std::move(next));
}

void FakeClock::Unwatch(const void* owner) {
  std::erase_if(sources_, [owner](const auto& s) { return s.first == owner; });
}

}  // namespace tovrix
