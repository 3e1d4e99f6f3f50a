// The browser's own state: where the cursor is and what the last search looked for.
// The window's top row follows from it: position Current - (CursorRow - 4).
#pragma once

#include <cstdint>
#include <string>

#include "visit/Context.h"

namespace tovrix {

struct ListCursor {
  uint8_t Current = 0;           // the cursor's list position
  uint8_t CursorRow = 0;         // its screen row, 4..the window's bottom
  bool SearchHighlight = false;  // the cursor's row shows a keyword match
  std::string Keyword;           // the last keyword searched for, at most 10 characters
};

// The visit as the browser works on it.
struct Browser {
  explicit Browser(Context& c) : ctx(c) {}
  Context& ctx;
  ListCursor cursor;
};

// How a row is drawn: with the ">" marker of the cursor or without it.
enum class Marker { None, Cursor };
// Whether an indicator is drawn only while the caller has it switched on, or always.
enum class Show { IfOn, Always };
// Whether the row being left was just changed (a join or a resign) and so must be
// drawn again in full before the cursor leaves it.
enum class RowChange { None, Changed };
// Which way DrawWindow fills the window: from its top row down, or from its bottom
// row up.
enum class Direction { Downward, Upward };

}  // namespace tovrix
