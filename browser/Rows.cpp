#include "browser/Rows.h"

#include <cstdio>

#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "platform/Console.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

// The display order may name a conference beyond the per-conference arrays; such
// a row is shown as a non-member and never indexes the arrays or the user record.
bool InArrays(uint8_t c) { return c < kConfCount; }

bool IsMember(const Context& ctx, uint8_t c) {
  return InArrays(c) && ctx.Cat.LastRead[c] != kNotMember;
}

std::string RightAligned5(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5u", value);
  return buf;
}

}  // namespace

uint8_t NextPos(const Context& ctx, uint8_t p) {
  // An empty list has no next position.
  if (ctx.S.Last == kEmptyList) return p;
  return p < ctx.S.Last ? static_cast<uint8_t>(p + 1) : p;
}

uint8_t PrevPos(const Context&, uint8_t p) { return p > 0 ? static_cast<uint8_t>(p - 1) : p; }

std::string FitText(const std::string& text, int width) {
  if (width <= 0) return std::string();
  std::string out = text.substr(0, static_cast<size_t>(width));
  out.resize(static_cast<size_t>(width), ' ');
  // The last column always stays blank, as a gap to the next field.
  out.back() = ' ';
  return out;
}

void AppendFlag(std::string& text, const std::string& word) {
  if (!text.empty()) text += ", ";
  text += word;
}

void ShowPosition(Context& ctx, uint8_t p, bool force) {
  if (!ctx.S.ShowConfNumbers && !force) return;
  if (ctx.S.Last == kEmptyList) return;  // no position to show, and no box for it
  const int row = ctx.console().WhereY();
  MoveTo(ctx, 71, 3);
  SetColour(ctx, 2);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(p));
  Out(ctx, digits);
  MoveTo(ctx, 1, static_cast<uint8_t>(row));
  SetColour(ctx, ctx.Colours.CURSOR);
}

uint8_t RowColour(const Context& ctx, uint8_t p, bool withCursor) {
  const bool member = IsMember(ctx, ConfAt(ctx, p));
  if (withCursor && ctx.S.DetailLevel == 3) {
    return member ? ctx.Colours.CURSOR_MEMBER : ctx.Colours.CURSOR_NON_MEMBER;
  }
  return member ? ctx.Colours.MEMBER : ctx.Colours.NON_MEMBER;
}

void DrawRowName(Context& ctx, uint8_t p, bool withCursor) {
  if (withCursor) {
    ShowPosition(ctx, p, false);
    // The marker goes out in the colour in effect (normally CURSOR), before the row's.
    Out(ctx, ">");
    SetColour(ctx, RowColour(ctx, p, true));
  } else {
    SetColour(ctx, RowColour(ctx, p, false));
    Out(ctx, " ");
  }
  Out(ctx, FitText(ConfNameAt(ctx, p), 31));
}

void DrawRowFlags(Context& ctx, uint8_t p) {
  const uint8_t c = ConfAt(ctx, p);
  std::string text;
  if (!IsMember(ctx, c)) {
    text = "Non-member";
  } else {
    const uint8_t flags = ConfFlagsAt(ctx, p);
    AppendFlag(text, (ctx.User.Access(c) & AccessWrite) ? "R/W" : "Read only");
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
    Out(ctx, FitText(RightAligned5(ctx.Cat.LastRead[c]), 6));
  }
  // The slash takes the blank sixth column: one backspace instead of a cursor move.
  Out(ctx, "\b/");
  if (ctx.S.ShowLastMsg) {
    unsigned high = 0;
    if (InArrays(c)) {
      LoadHighMsg(ctx, p);
      high = ctx.Cat.HighMsg[c];
    }
    Out(ctx, RightAligned5(high));
  } else {
    Out(ctx, "Off");
  }
  ClearEol(ctx);
  Out(ctx, "\r");
}

void DrawRow(Context& ctx, bool withCursor) {
  const uint8_t p = ctx.S.Current;
  DrawRowName(ctx, p, withCursor);
  DrawRowFlags(ctx, p);
  DrawRowCounts(ctx, p);
  SetColour(ctx, ctx.Colours.CURSOR);
}

}  // namespace tovrix
