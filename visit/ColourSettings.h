// The ten values of TX.CFG, with their built-in defaults. The file's keys are the
// upper-case names in the comments.
#pragma once

#include <cstdint>

namespace tovrix {

struct ColourSettings {
  uint8_t Cursor = 15;          // CURSOR
  uint8_t Member = 13;          // MEMBER
  uint8_t NonMember = 5;        // NON_MEMBER
  uint8_t Marked = 1;           // MARKED (a background)
  uint8_t CursorMember = 14;    // CURSOR_MEMBER
  uint8_t CursorNonMember = 3;  // CURSOR_NON_MEMBER
  uint8_t EnterFlash = 1;       // ENTER_FLASH (a switch)
  uint8_t EnterScroll = 1;      // ENTER_SCROLL (a switch)
  uint8_t ErrorFading = 1;      // ERROR_FADING (a switch)
  uint8_t ErrorColor = 3;       // ERROR_COLOR
};

}  // namespace tovrix
