// What the caller's terminal can show and how the caller wants the list drawn.
// Start-up and the session run give the first values; the browser's keys change them.
#pragma once

#include <cstdint>

namespace tovrix {

struct CallerDisplay {
  bool AnsiConfirmed = false;    // the terminal answered the probe, or local, or the caller said Y
  bool AnsiOn = false;           // colour output on; gates SetColour and SetBackground only
  uint8_t PageLength = 0;        // the last screen row of the list window, at most 24
  uint8_t DetailLevel = 0;       // 1, 2 or 3
  bool ScrollAllowed = false;    // the window scrolls by lines; off = scroll lock, turns by pages
  bool ShowLastMsg = false;      // the last-message column
  bool ShowConfNumbers = false;  // the position counter
};

}  // namespace tovrix
