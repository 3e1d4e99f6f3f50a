#include "browser/Rows.h"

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

uint8_t PrevPos(const Context&, uint8_t p) { return p > 0 ? static_cast<uint8_t>(p - 1) : p; }

std::string FitText(const std::string& text, int width) {
  if (width <= 0) return std::string();
  // One allocation a field: every row of a redraw comes through here three times.
  std::string out(static_cast<size_t>(width), ' ');
  text.copy(out.data(), out.size());
  // The last column always stays blank, as a gap to the next field.
  out.back() = ' ';
  return out;
}

void AppendFlag(std::string& text, const std::string& word) {
  if (!text.empty()) text += ", ";
  text += word;
}

void ShowPosition(Context& ctx, uint8_t p, Show show, uint8_t returnRow) {
  if (!ctx.display.ShowConfNumbers && show != Show::Always) return;
  if (ctx.conferences.Last == kEmptyList) return;  // no position to show, and no box for it
  MoveTo(ctx, layout::kPositionDigitsColumn, layout::kRuleRow);
  SetColour(ctx, 2);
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
  Out(ctx, FitText(ConfNameAt(ctx, p), 31));
}

void DrawRowFlags(Context& ctx, uint8_t p) {
  const uint8_t c = ConfAt(ctx, p);
  std::string text;
  text.reserve(64);  // the longest list of flags, grown once
  if (!IsMember(ctx, c)) {
    text = "Non-member";
  } else {
    const uint8_t flags = ConfFlagsAt(ctx, p);
    AppendFlag(text, (ctx.user.Access(c) & AccessWrite) ? "R/W" : "Read only");
    if (flags & FlagMail) AppendFlag(text, "Mail");
    if (flags & FlagPrivate) AppendFlag(text, "Private");
    if (flags & FlagInfo) AppendFlag(text, (flags & FlagPrivate) ? "FileInfo" : "UserInfo");
    if (flags & FlagAlias) AppendFlag(text, "Alias");
    if (flags & FlagObligatory) AppendFlag(text, "Obligatory");
  }
  Out(ctx, FitText(text, 35));
}

void DrawRowCounts(Context& ctx, uint8_t p) {
  const uint8_t c = ConfAt(ctx, p);
  if (!IsMember(ctx, c)) {
    Out(ctx, FitText("  - ", 6));
  } else {
    Out(ctx, FitText(RightAligned5(ctx.conferences.LastRead[c]), 6));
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
