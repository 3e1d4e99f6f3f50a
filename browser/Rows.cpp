#include "browser/Rows.h"

#include <algorithm>
#include <cstdio>

#include "browser/ScreenLayout.h"
#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

std::string RightAligned5(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5u", value);
  return buf;
}

}  // namespace

uint8_t NextPos(const Context& ctx, uint8_t p) {
  const uint8_t last = ctx.conferences.Last;
  // An empty list has no next position.
  if (last == kEmptyList) return p;
  return p < last ? static_cast<uint8_t>(p + 1) : p;
}

uint8_t PrevPos(uint8_t p) { return p > 0 ? static_cast<uint8_t>(p - 1) : p; }

namespace {

// The widest field of a row.
constexpr int kMaxField = 40;

// Cuts or pads text to width into out; the last column always stays blank, as a
// gap to the next field.
size_t FitInto(std::string_view text, int width, char* out) {
  if (width <= 0) return 0;
  const size_t n = static_cast<size_t>(width);
  const size_t copied = text.copy(out, n);
  std::fill(out + copied, out + n, ' ');
  out[n - 1] = ' ';
  return n;
}

// Every row of a redraw sends three fields: they are fitted on the stack.
void OutField(Context& ctx, std::string_view text, int width) {
  char field[kMaxField];
  Out(ctx, std::string_view(field, FitInto(text, std::min(width, kMaxField), field)));
}

}  // namespace

void FlagText::Append(std::string_view word) {
  if (len_ > 0) len_ += std::string_view(", ").copy(text_ + len_, sizeof text_ - len_);
  len_ += word.copy(text_ + len_, sizeof text_ - len_);
}

void ShowPosition(Context& ctx, uint8_t p, Show show, uint8_t returnRow) {
  if (!ctx.display.ShowConfNumbers && show != Show::Always) return;
  if (ctx.conferences.Last == kEmptyList) return;  // no position to show, and no box for it
  MoveTo(ctx, layout::kPositionDigitsColumn, layout::kRuleRow);
  SetColour(ctx, PcColour::Green);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(p));
  Out(ctx, digits);
  MoveTo(ctx, 1, returnRow);
  SetColour(ctx, ctx.colours.Cursor);
}

uint8_t RowColour(const Context& ctx, uint8_t p, Marker marker) {
  const bool member = IsMember(ctx, ConfAt(ctx, p));
  if (marker == Marker::Cursor && ctx.display.DetailLevel == 3)
    return member ? ctx.colours.CursorMember : ctx.colours.CursorNonMember;
  return member ? ctx.colours.Member : ctx.colours.NonMember;
}

void DrawRowName(Context& ctx, uint8_t p, uint8_t row, Marker marker) {
  if (marker == Marker::Cursor) {
    ShowPosition(ctx, p, Show::IfOn, row);
    // The marker goes out in the colour in effect (normally CURSOR), before the row's.
    Out(ctx, ">");
    SetColour(ctx, RowColour(ctx, p, Marker::Cursor));
  } else {
    SetColour(ctx, RowColour(ctx, p, Marker::None));
    Out(ctx, " ");
  }
  OutField(ctx, ConfNameAt(ctx, p), 31);
}

void DrawRowFlags(Context& ctx, uint8_t p) {
  const uint8_t c = ConfAt(ctx, p);
  FlagText text;
  if (!IsMember(ctx, c)) {
    text.Append("Non-member");
  } else {
    const uint8_t flags = ConfFlagsAt(ctx, p);
    text.Append((ctx.user.Access(c) & AccessWrite) ? "R/W" : "Read only");
    if (flags & FlagMail) text.Append("Mail");
    if (flags & FlagPrivate) text.Append("Private");
    if (flags & FlagInfo) text.Append((flags & FlagPrivate) ? "FileInfo" : "UserInfo");
    if (flags & FlagAlias) text.Append("Alias");
    if (flags & FlagObligatory) text.Append("Obligatory");
  }
  OutField(ctx, text.View(), 35);
}

void DrawRowCounts(Context& ctx, uint8_t p) {
  const uint8_t c = ConfAt(ctx, p);
  if (!IsMember(ctx, c)) {
    OutField(ctx, "  - ", 6);
  } else {
    OutField(ctx, RightAligned5(ctx.conferences.LastRead[c]), 6);
  }
  // The slash takes the blank sixth column: one backspace instead of a cursor move.
  Out(ctx, "\b/");
  if (ctx.display.ShowLastMsg) {
    unsigned high = 0;
    // The display order may name a conference beyond the per-conference arrays;
    // such a row has no highest message to read.
    if (c < kConfCount) {
      LoadHighMsg(ctx, p);
      high = ctx.conferences.HighMsg[c];
    }
    Out(ctx, RightAligned5(high));
  } else {
    Out(ctx, "Off");
  }
  ClearEol(ctx);
  Out(ctx, "\r");
}

void DrawRow(Context& ctx, uint8_t p, uint8_t row, Marker marker) {
  DrawRowName(ctx, p, row, marker);
  DrawRowFlags(ctx, p);
  DrawRowCounts(ctx, p);
  SetColour(ctx, ctx.colours.Cursor);
}

}  // namespace tovrix
