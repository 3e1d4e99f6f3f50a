#include "browser/ListWindow.h"

#include "browser/Header.h"
#include "browser/Rows.h"
#include "browser/ScreenLayout.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

using layout::kWindowTopRow;

bool EmptyList(const Context& ctx) { return ctx.conferences.Last == kEmptyList; }

// Number of window rows.
int WindowRows(const Context& ctx) { return WindowBottom(ctx) - kWindowTopRow + 1; }

// The marker alone: blanked on the row left, set on the row arrived at.
void LeaveLight(Context& ctx) { Out(ctx, " \r"); }
void ArriveLight(Browser& b) {
  ShowPosition(b.ctx, b.cursor.Current, Show::IfOn, b.cursor.CursorRow);
  Out(b.ctx, ">\r");
}

// The cursor's own row in full, with or without its marker.
void DrawCursorRow(Browser& b, Marker marker) {
  DrawRow(b.ctx, b.cursor.Current, b.cursor.CursorRow, marker);
}

// The window rows from `from` down to the bottom cleared: CR LF and a clear each.
void ClearRowsBelow(Context& ctx, int from) {
  for (int r = from; r <= WindowBottom(ctx); ++r) {
    Out(ctx, "\r\n");
    ClearEol(ctx);
  }
}

// An empty list: the window rows cleared, the cursor parked on the top row.
void ClearWindow(Browser& b) {
  MoveTo(b.ctx, 1, kWindowTopRow);
  ClearEol(b.ctx);
  ClearRowsBelow(b.ctx, kWindowTopRow + 1);
  b.cursor.Current = 0;
  b.cursor.CursorRow = kWindowTopRow;
  MoveTo(b.ctx, 1, kWindowTopRow);
}

void DrawDownward(Browser& b, uint8_t start, uint8_t target) {
  Context& ctx = b.ctx;
  const uint8_t bottom = WindowBottom(ctx);
  MoveTo(ctx, 1, kWindowTopRow);
  uint8_t row = kWindowTopRow;
  uint8_t targetRow = kWindowTopRow;
  for (uint8_t p = start;; ++p, ++row) {
    if (p == target) targetRow = row;
    DrawRow(ctx, p, row, p == target ? Marker::Cursor : Marker::None);
    if (row == bottom || p == ctx.conferences.Last) break;
    Out(ctx, "\n");
  }
  ClearRowsBelow(ctx, row + 1);
  b.cursor.Current = target;
  b.cursor.CursorRow = targetRow;
  MoveTo(ctx, 1, targetRow);
}

void DrawUpward(Browser& b, uint8_t start) {
  Context& ctx = b.ctx;
  const uint8_t bottom = WindowBottom(ctx);
  MoveTo(ctx, 1, bottom);
  DrawRow(ctx, start, bottom, Marker::Cursor);
  uint8_t p = start;
  for (int row = bottom - 1; row >= kWindowTopRow; --row) {
    p = PrevPos(p);
    MoveTo(ctx, 1, static_cast<uint8_t>(row));
    DrawRow(ctx, p, static_cast<uint8_t>(row), Marker::None);
  }
  b.cursor.Current = start;
  b.cursor.CursorRow = bottom;
  MoveTo(ctx, 1, bottom);
}

}  // namespace

// A page length below 5 leaves no usable window (and above 24 no room on the
// screen), so the browser then draws as on a 24-line screen.
uint8_t WindowBottom(const Context& ctx) {
  const uint8_t len = ctx.display.PageLength;
  return (len < 5 || len > 24) ? 24 : len;
}

void DrawWindow(Browser& b, uint8_t start, std::optional<uint8_t> target, Direction direction) {
  Context& ctx = b.ctx;
  if (EmptyList(ctx)) {
    ClearWindow(b);
    return;
  }
  const uint8_t last = ctx.conferences.Last;
  if (start > last) start = last;
  const int rows = WindowRows(ctx);
  if (direction == Direction::Upward) {
    // Too few positions before start to fill the window from the bottom: position 0
    // goes on the top row instead, and start keeps the cursor further down.
    if (start < rows - 1) {
      DrawDownward(b, 0, start);
    } else {
      DrawUpward(b, start);
    }
    return;
  }
  // A target outside the rows drawn would break the window; the start takes it.
  uint8_t t = start;
  if (target && *target >= start && *target <= last && *target - start < rows) t = *target;
  DrawDownward(b, start, t);
}

void DrawFirstScreen(Browser& b) {
  DrawHeader(b.ctx);
  DrawWindow(b, 0, std::nullopt, Direction::Downward);
}

void DrawEmptyScreen(Browser& b) {
  DrawHeader(b.ctx);
  ClearWindow(b);
}

void RedrawScreen(Browser& b) {
  if (EmptyList(b.ctx)) {
    DrawEmptyScreen(b);
    return;
  }
  ListCursor& c = b.cursor;
  const int offset = c.CursorRow >= kWindowTopRow ? c.CursorRow - kWindowTopRow : 0;
  const uint8_t top = offset <= c.Current ? static_cast<uint8_t>(c.Current - offset) : 0;
  DrawHeader(b.ctx);
  DrawWindow(b, top, c.Current, Direction::Downward);
  MoveTo(b.ctx, 1, c.CursorRow);
}

void CursorUp(Browser& b) {
  Context& ctx = b.ctx;
  const CallerDisplay& d = ctx.display;
  ListCursor& c = b.cursor;
  if (EmptyList(ctx) || c.Current == 0) return;
  const bool full3 = d.AnsiOn && d.DetailLevel == 3;
  if (c.CursorRow > kWindowTopRow) {
    if (full3 || c.SearchHighlight)
      DrawCursorRow(b, Marker::None);
    else
      LeaveLight(ctx);
    --c.Current;
    --c.CursorRow;
    LineUp(ctx);
    if (full3 || c.SearchHighlight)
      DrawCursorRow(b, Marker::Cursor);
    else
      ArriveLight(b);
  } else if (d.ScrollAllowed) {
    if (d.AnsiOn || c.SearchHighlight)
      DrawCursorRow(b, Marker::None);
    else
      LeaveLight(ctx);
    --c.Current;
    MoveTo(ctx, 1, WindowBottom(ctx));
    DeleteLine(ctx);
    MoveTo(ctx, 1, kWindowTopRow);
    InsertLine(ctx);
    DrawCursorRow(b, Marker::Cursor);
  } else {
    MoveTo(ctx, 1, WindowBottom(ctx));
    --c.Current;
    DrawWindow(b, c.Current, std::nullopt, Direction::Upward);
  }
  c.SearchHighlight = false;
}

void CursorDown(Browser& b, RowChange change) {
  Context& ctx = b.ctx;
  const CallerDisplay& d = ctx.display;
  ListCursor& c = b.cursor;
  if (EmptyList(ctx)) return;
  const uint8_t last = ctx.conferences.Last;
  const bool changed = change == RowChange::Changed;
  if (c.Current >= last && !changed && !c.SearchHighlight) return;
  const bool full3 = d.AnsiOn && d.DetailLevel == 3;
  const uint8_t bottom = WindowBottom(ctx);
  if (c.CursorRow < bottom) {
    if (full3 || changed || c.SearchHighlight)
      DrawCursorRow(b, Marker::None);
    else
      LeaveLight(ctx);
    if (c.Current < last) {
      ++c.Current;
      ++c.CursorRow;
      LineDown(ctx);
    }
    if (full3)
      DrawCursorRow(b, Marker::Cursor);
    else
      ArriveLight(b);
  } else if (d.ScrollAllowed) {
    if (d.AnsiOn || changed || c.SearchHighlight)
      DrawCursorRow(b, Marker::None);
    else
      LeaveLight(ctx);
    if (c.Current < last) {
      ++c.Current;
      MoveTo(ctx, 1, kWindowTopRow);
      DeleteLine(ctx);
      MoveTo(ctx, 1, bottom);
    }
    DrawCursorRow(b, Marker::Cursor);
  } else {
    if (changed) DrawCursorRow(b, Marker::None);
    MoveTo(ctx, 1, kWindowTopRow);
    c.Current = NextPos(ctx, c.Current);
    DrawWindow(b, c.Current, std::nullopt, Direction::Downward);
  }
  c.SearchHighlight = false;
}

void ToggleScrollLock(Browser& b) {
  Context& ctx = b.ctx;
  CallerDisplay& d = ctx.display;
  if (d.ScrollAllowed) {
    d.ScrollAllowed = false;
    // Page turns need a window that starts at a multiple of its height.
    if (b.cursor.Current > 0) {
      MoveTo(ctx, layout::kSyncingColumn, layout::kRuleRow);
      BracketedField(ctx, {{PcColour::Cyan, "Syncing..."}});
      MoveTo(ctx, 1, kWindowTopRow);
      DrawWindow(b, 0, std::nullopt, Direction::Downward);
    }
  } else {
    d.ScrollAllowed = true;
  }
  MoveTo(ctx, layout::kScrollIndicatorColumn, layout::kRuleRow);
  DrawScrollIndicator(ctx);
  MoveTo(ctx, 1, b.cursor.CursorRow);
}

}  // namespace tovrix
