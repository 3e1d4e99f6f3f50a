// The baseline the benchmarks measure the program against: the same program, but
// every byte put goes out on its own, and the time slice only yields.
#pragma once

#include <memory>

#include "platform/Platform.h"

namespace tovrix::baseline {

std::unique_ptr<SerialPort> UnbufferedPort(std::unique_ptr<SerialPort> port);
std::unique_ptr<Clock> YieldingClock(std::unique_ptr<Clock> clock);

}  // namespace tovrix::baseline
