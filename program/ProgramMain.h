// The whole program on the Linux side of the seam: the composition root that main
// calls. A benchmark's baseline program calls it with its own wrapper around the
// clock.
#pragma once

#include <functional>
#include <memory>

#include "platform/Platform.h"

namespace tovrix {

struct PlatformWraps {
  std::function<std::unique_ptr<Clock>(std::unique_ptr<Clock>)> clock;
};

int ProgramMain(int argc, char** argv, const PlatformWraps& wraps = {});

}  // namespace tovrix
