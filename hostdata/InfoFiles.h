// Conference information files: finding the best variant and paging it.
#pragma once

#include <string>

#include "session/Session.h"

namespace tovrix {

std::string FindInfoFile(Context& ctx, const std::string& base);
bool ShowInfoFile(Context& ctx, const std::string& base);

}  // namespace tovrix
