// The whole program on the Linux side of the seam: the composition root that main
// calls. A benchmark's baseline program calls it with its own wrappers around the
// line and the clock.
#pragma once

#include <functional>
#include <memory>

#include "platform/Platform.h"

namespace tovrix {

struct PlatformWraps {
  std::function<std::unique_ptr<SerialPort>(std::unique_ptr<SerialPort>)> port;
  std::function<std::unique_ptr<Clock>(std::unique_ptr<Clock>)> clock;
};

int ProgramMain(int argc, char** argv, const PlatformWraps& wraps = {});

}  // namespace tovrix
