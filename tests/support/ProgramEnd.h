// Runs a piece of the program that may end it, and tells how it ended.
#pragma once

#include <optional>

#include "visit/ProgramEnd.h"

namespace tovrix::testing {

// The exit code when the call ended the program, nothing when it returned.
template <typename F>
std::optional<int> ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return std::nullopt;
}

}  // namespace tovrix::testing
