// Conference information files: finding the best variant of one.
#pragma once

#include <cstddef>
#include <string>

#include "visit/Context.h"

namespace tovrix {

// A line of an information file keeps this much; the rest is skipped.
constexpr size_t kInfoLineRoom = 255;

// The full path of the first candidate that exists, or empty text when none does.
std::string FindInfoFile(Context& ctx, const std::string& base);

}  // namespace tovrix
