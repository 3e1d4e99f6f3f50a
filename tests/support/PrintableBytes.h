// Bytes as a test report shows them, so a failing case can be compared by eye.
#pragma once

#include <cstdio>
#include <string>

namespace tovrix {

// Control bytes and the upper half escaped; a line feed also ends the shown line.
inline std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace tovrix
