// The one clock every timed wait and deadline of the Linux side is measured on:
// monotonic, so a change of the wall clock never stretches or cuts a wait.
#pragma once

#include <time.h>

#include <cstdint>

namespace tovrix {

inline int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline int64_t MonotonicMs() { return MonotonicNs() / 1000000; }

}  // namespace tovrix
