#include "browser/ListWindow.h"

#include "browser/Header.h"
#include "browser/Rows.h"
#include "platform/Console.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

constexpr uint8_t kTopRow = 4;

bool EmptyList(const Context& ctx) { return ctx.S.Last == kEmptyList; }

// Number of window rows.
int WindowRows(const Context& ctx) { return WindowBottom(ctx) - kTopRow + 1; }

// A full row of position p at column 1 of the screen cursor's line.
void DrawRowAt(Context& ctx, uint8_t p, bool withCursor) {
  const uint8_t saved = ctx.S.Current;
  ctx.S.Current = p;
  DrawRow(ctx, withCursor);
  ctx.S.Current = saved;
}

// The marker alone: blanked on the row left, set on the row arrived at.
void LeaveLight(Context& ctx) { Out(ctx, " \r"); }
void ArriveLight(Context& ctx) {
  ShowPosition(ctx, ctx.S.Current, false);
  Out(ctx, ">\r");
}

// One line up or down on both screens, column 1.
void StepLine(Context& ctx, bool up) {
  SendText(ctx, up ? "\x1b[1A" : "\x1b[1B");
  ctx.console().GotoXY(1, ctx.S.CursorRow);
}

// An empty list: the window rows cleared, the cursor parked on the top row.
void ClearWindow(Context& ctx) {
  const uint8_t bottom = WindowBottom(ctx);
  MoveTo(ctx, 1, kTopRow);
  ClearEol(ctx);
  for (int row = kTopRow + 1; row <= bottom; ++row) {
    Out(ctx, "\r\n");
    ClearEol(ctx);
  }
  ctx.S.Current = 0;
  ctx.S.CursorRow = kTopRow;
  MoveTo(ctx, 1, kTopRow);
}

void DrawDownward(Context& ctx, uint8_t start, uint8_t target) {
  const uint8_t bottom = WindowBottom(ctx);
  MoveTo(ctx, 1, kTopRow);
  uint8_t row = kTopRow;
  uint8_t targetRow = kTopRow;
  for (uint8_t p = start;; ++p, ++row) {
    if (p == target) targetRow = row;
    DrawRowAt(ctx, p, p == target);
    if (row == bottom || p == ctx.S.Last) break;
    Out(ctx, "\n");
  }
  for (int r = row + 1; r <= bottom; ++r) {
    Out(ctx, "\r\n");
    ClearEol(ctx);
  }
  ctx.S.Current = target;
  ctx.S.CursorRow = targetRow;
  MoveTo(ctx, 1, targetRow);
}

void DrawUpward(Context& ctx, uint8_t start) {
  const uint8_t bottom = WindowBottom(ctx);
  MoveTo(ctx, 1, bottom);
  DrawRowAt(ctx, start, true);
  uint8_t p = start;
  for (int row = bottom - 1; row >= kTopRow; --row) {
    p = PrevPos(ctx, p);
    MoveTo(ctx, 1, static_cast<uint8_t>(row));
    DrawRowAt(ctx, p, false);
  }
  ctx.S.Current = start;
  ctx.S.CursorRow = bottom;
  MoveTo(ctx, 1, bottom);
}

}  // namespace

// A page length below 5 leaves no usable window (and above 24 no room on the
// screen), so the browser then draws as on a 24-line screen.
uint8_t WindowBottom(const Context& ctx) {
  const uint8_t len = ctx.S.PageLength;
  return (len < 5 || len > 24) ? 24 : len;
}

void DrawWindow(Context& ctx, uint8_t start, int target, bool upward) {
  if (EmptyList(ctx)) {
    ClearWindow(ctx);
    return;
  }
  const uint8_t last = ctx.S.Last;
  if (start > last) start = last;
  const int rows = WindowRows(ctx);
  if (upward) {
    // Too few positions before start to fill the window from the bottom: position 0
    // goes on the top row instead, and start keeps the cursor further down.
    if (start < rows - 1) {
      DrawDownward(ctx, 0, start);
    } else {
      DrawUpward(ctx, start);
    }
    return;
  }
  // A target outside the rows drawn would break the window; the start takes it.
  uint8_t t = start;
  if (target != kNoTarget && target >= start && target <= last && target - start < rows) {
    t = static_cast<uint8_t>(target);
  }
  DrawDownward(ctx, start, t);
}

void DrawFirstScreen(Context& ctx) {
  DrawHeader(ctx);
  DrawWindow(ctx, 0, kNoTarget, false);
}

void RedrawScreen(Context& ctx) {
  Session& s = ctx.S;
  const int offset = s.CursorRow >= kTopRow ? s.CursorRow - kTopRow : 0;
  const uint8_t top = offset <= s.Current ? static_cast<uint8_t>(s.Current - offset) : 0;
  DrawHeader(ctx);
  DrawWindow(ctx, top, s.Current, false);
  MoveTo(ctx, 1, s.CursorRow);
}

void CursorUp(Context& ctx) {
  Session& s = ctx.S;
  if (EmptyList(ctx) || s.Current == 0) return;
  const bool full3 = s.AnsiOn && s.DetailLevel == 3;
  if (s.CursorRow > kTopRow) {
    if (full3 || s.SearchHighlight) {
      DrawRow(ctx, false);
    } else {
      LeaveLight(ctx);
    }
    --s.Current;
    --s.CursorRow;
    StepLine(ctx, true);
    if (full3 || s.SearchHighlight) {
      DrawRow(ctx, true);
    } else {
      ArriveLight(ctx);
    }
  } else if (s.ScrollAllowed) {
    if (s.AnsiOn || s.SearchHighlight) {
      DrawRow(ctx, false);
    } else {
      LeaveLight(ctx);
    }
    --s.Current;
    MoveTo(ctx, 1, WindowBottom(ctx));
    DeleteLine(ctx);
    MoveTo(ctx, 1, kTopRow);
    InsertLine(ctx);
    DrawRow(ctx, true);
  } else {
    MoveTo(ctx, 1, WindowBottom(ctx));
    --s.Current;
    DrawWindow(ctx, s.Current, kNoTarget, true);
  }
  s.SearchHighlight = false;
}

void CursorDown(Context& ctx, bool rowChanged) {
  Session& s = ctx.S;
  if (EmptyList(ctx)) return;
  if (s.Current >= s.Last && !rowChanged && !s.SearchHighlight) return;
  const bool full3 = s.AnsiOn && s.DetailLevel == 3;
  const uint8_t bottom = WindowBottom(ctx);
  if (s.CursorRow < bottom) {
    if (full3 || rowChanged || s.SearchHighlight) {
      DrawRow(ctx, false);
    } else {
      LeaveLight(ctx);
    }
    if (s.Current < s.Last) {
      ++s.Current;
      ++s.CursorRow;
      StepLine(ctx, false);
    }
    if (full3) {
      DrawRow(ctx, true);
    } else {
      ArriveLight(ctx);
    }
  } else if (s.ScrollAllowed) {
    if (s.AnsiOn || rowChanged || s.SearchHighlight) {
      DrawRow(ctx, false);
    } else {
      LeaveLight(ctx);
    }
    if (s.Current < s.Last) {
      ++s.Current;
      MoveTo(ctx, 1, kTopRow);
      DeleteLine(ctx);
      MoveTo(ctx, 1, bottom);
    }
    DrawRow(ctx, true);
  } else {
    if (rowChanged) DrawRow(ctx, false);
    MoveTo(ctx, 1, kTopRow);
    s.Current = NextPos(ctx, s.Current);
    DrawWindow(ctx, s.Current, kNoTarget, false);
  }
  s.SearchHighlight = false;
}

void ToggleScrollLock(Context& ctx) {
  Session& s = ctx.S;
  if (s.ScrollAllowed) {
    s.ScrollAllowed = false;
    // Page turns need a window that starts at a multiple of its height.
    if (s.Current > 0) {
      MoveTo(ctx, 58, 3);
      SetColour(ctx, 8);
      Out(ctx, "[");
      SetColour(ctx, 3);
      Out(ctx, "Syncing...");
      SetColour(ctx, 8);
      Out(ctx, "]");
      MoveTo(ctx, 1, kTopRow);
      DrawWindow(ctx, 0, kNoTarget, false);
    }
  } else {
    s.ScrollAllowed = true;
  }
  MoveTo(ctx, 57, 3);
  DrawScrollIndicator(ctx);
  MoveTo(ctx, 1, s.CursorRow);
}

}  // namespace tovrix
