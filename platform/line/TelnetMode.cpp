/*
 * Lowercases a copy of the value and matches it whole against the four mode names; when none fits,
 * as with "on " and its trailing blank, mode keeps its old value.
 */
#include "platform/line/TelnetMode.h"

#include <cctype>

namespace tovrix {

bool ParseTelnetMode(const std::string& value, TelnetMode& mode) {
  std::string v = value;
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "auto")
    mode = TelnetMode::Auto;
  else if (v == "on")
    mode = TelnetMode::On;
  else if (v == "passive")
    mode = TelnetMode::Passive;
  else if (v == "off")
    mode = TelnetMode::Off;
  else
    return false;
  return true;
}

}  // namespace tovrix
