// Reads a diagnostic log line back: its time stamp checked for form, the rest kept.
#pragma once

#include <cctype>
#include <string>

namespace tovrix::testing {

// True when line starts with "YYYY-MM-DDThh:mm:ss.mmm+hh:mm " (or "-hh:mm"); rest
// is then what follows the blank.
inline bool SplitLogLine(const std::string& line, std::string& rest) {
  static const std::string form = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd ";
  if (line.size() < form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = line[i];
    const bool ok = form[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                    : form[i] == '+' ? c == '+' || c == '-'
                                     : c == form[i];
    if (!ok) return false;
  }
  rest = line.substr(form.size());
  return true;
}

}  // namespace tovrix::testing
