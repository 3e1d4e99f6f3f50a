// TOVRIX_TELNET's modes, and tovrix-line's --telnet, which takes the same values.
#pragma once

#include <string>

namespace tovrix {

// Auto speaks telnet on a socket and opens the session; Passive speaks it where
// Auto does but leaves the opening to the board; On speaks it and opens on any
// line; Off never speaks it.
enum class TelnetMode { Auto, On, Passive, Off };

// "auto", "on", "passive" or "off", in any case; false for anything else.
bool ParseTelnetMode(const std::string& value, TelnetMode& mode);

// Whether a line speaks telnet in this mode: a caller's connection handed over
// as a socket is a telnet connection.
inline bool SpeaksTelnet(TelnetMode mode, bool socket) {
  return mode == TelnetMode::On ||
         ((mode == TelnetMode::Auto || mode == TelnetMode::Passive) && socket);
}

}  // namespace tovrix
