// The baseline the benchmarks measure the program against: the same program, but
// its waits tick every 10 ms as the idle loops once did, whatever they wait for.
#pragma once

#include <memory>

#include "platform/Platform.h"

namespace tovrix::baseline {

constexpr unsigned kTickMs = 10;

std::unique_ptr<Clock> TickingClock(std::unique_ptr<Clock> clock);

}  // namespace tovrix::baseline
