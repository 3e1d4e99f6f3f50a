// How often a text occurs in another, overlapping occurrences included.
#pragma once

#include <cstddef>
#include <string>

namespace tovrix::testing {

inline size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

}  // namespace tovrix::testing
