// The conference list the caller browses and the per-conference working arrays.
#pragma once

#include <array>
#include <cstdint>

#include "visit/HostRecords.h"

namespace tovrix {

constexpr uint8_t kEmptyList = 255;  // Last of a list without conferences

struct Conferences {
  std::array<uint8_t, kConfCount> ConfList{};   // list position -> conference number
  uint8_t Last = 0;                             // last used position; kEmptyList when none
  std::array<uint16_t, kConfCount> LastRead{};  // by conference number; kNotMember = not a member
  std::array<uint16_t, kConfCount> HighMsg{};   // by conference number; kNotLoaded = not read yet
};

}  // namespace tovrix
