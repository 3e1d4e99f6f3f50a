#include "browser/Commands.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "browser/Header.h"
#include "browser/ListWindow.h"
#include "browser/Rows.h"
#include "browser/ScreenLayout.h"
#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "terminal/Screen.h"
#include "visit/Text.h"

namespace tovrix {

namespace {

using layout::kRuleRow;
using layout::kWindowTopRow;
using layout::Rule;

constexpr size_t kKeywordRoom = 10;

std::string RightAligned(uint16_t value, size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// A typed number as the low 16 bits of its value. The editor hands back a single
// blank for an empty entry; that counts as no number at all.
std::optional<uint16_t> EntryNumber(const std::string& entry) {
  if (entry == " ") return std::nullopt;
  const std::optional<int32_t> v = ParseNumberText(entry);
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint32_t>(*v) & 0xFFFFu);
}

// The prompt on row 3 fades the rule under it out and back in.
void FadeRule(Context& ctx, std::initializer_list<PcColour> colours) {
  for (PcColour colour : colours) {
    SetColour(ctx, colour);
    MoveTo(ctx, 1, kRuleRow);
    Out(ctx, Rule(layout::kKeywordPromptWidth));
    Delay(ctx, 30);
  }
}

bool NameMatches(const Context& ctx, uint8_t p, const std::string& upperKey) {
  return UpperNordicHas(ConfNameAt(ctx, p), upperKey);
}

// Leaves the cursor's row before the cursor jumps elsewhere.
void LeaveRow(Browser& b, bool full) {
  if (full)
    DrawRow(b.ctx, b.cursor.Current, b.cursor.CursorRow, Marker::None);
  else
    Out(b.ctx, " \r");
}

void JumpTo(Browser& b, uint8_t p, uint8_t row) {
  b.cursor.Current = p;
  b.cursor.CursorRow = row;
  MoveTo(b.ctx, 1, row);
  DrawRow(b.ctx, p, row, Marker::Cursor);
}

}  // namespace

void EditLastRead(Browser& b) {
  Context& ctx = b.ctx;
  ListCursor& cur = b.cursor;
  if (ctx.conferences.Last == kEmptyList) return;
  const uint8_t c = ConfAt(ctx, cur.Current);
  if (c >= kConfCount) return;  // no working slot to edit

  if (!ctx.display.ShowLastMsg) {
    // The message column says "Off"; the caller needs the highest number to type.
    LoadHighMsg(ctx, cur.Current);
    MoveTo(ctx, layout::kHighMsgColumn, cur.CursorRow);
    SetColour(ctx, ctx.display.DetailLevel == 3 ? ctx.colours.CursorMember : ctx.colours.Member);
    Out(ctx, RightAligned(ctx.conferences.HighMsg[c], 5));
    ClearEol(ctx);
  }
  SetColour(ctx, PcColour::LightGrey);
  MoveTo(ctx, layout::kLastReadColumn, cur.CursorRow);
  Out(ctx, "     ");
  MoveTo(ctx, layout::kLastReadColumn, cur.CursorRow);

  const std::optional<uint16_t> v = EntryNumber(ReadLine(ctx, 6));
  // 0xFFFF is the non-member mark, not a message number: typing it must not resign.
  if (v && *v != kNotMember) {
    const uint16_t low = LowMsgAt(ctx, cur.Current);
    // The first position is bounded by what the caller had read at start-up.
    const uint16_t high = cur.Current > 0 ? ctx.conferences.HighMsg[c] : ctx.user.LastReadMsg(c);
    uint16_t& word = ctx.conferences.LastRead[c];
    if (cur.Current > 0 && *v == 0)
      word = 0;
    else if (low <= *v && *v <= high)
      word = *v;
    else if (*v < low)
      word = low;
  }
  MoveTo(ctx, 1, cur.CursorRow);
  DrawRow(ctx, cur.Current, cur.CursorRow, Marker::Cursor);
}

void AskKeyword(Browser& b) {
  Context& ctx = b.ctx;
  if (ctx.conferences.Last == kEmptyList) return;
  if (ctx.display.AnsiOn) FadeRule(ctx, {PcColour::LightGrey, PcColour::DarkGrey, PcColour::Black});
  MoveTo(ctx, 1, kRuleRow);
  // The entry's room is part of the closing end, in the brackets' colour.
  BracketedField(ctx, {{PcColour::Yellow, "Keyword: "}}, {.close = "           ]"});
  SetColour(ctx, PcColour::LightGrey);
  MoveTo(ctx, layout::kKeywordEntryColumn, kRuleRow);

  std::string entry = ReadLine(ctx, static_cast<uint8_t>(kKeywordRoom + 1));
  if (entry.empty()) entry.assign(1, ' ');  // an empty entry searches for a blank
  if (entry.size() > kKeywordRoom) entry.resize(kKeywordRoom);
  b.cursor.Keyword = std::move(entry);

  if (ctx.display.AnsiOn) {
    FadeRule(ctx, {PcColour::Black, PcColour::DarkGrey, PcColour::LightGrey, PcColour::White});
  } else {
    MoveTo(ctx, 1, kRuleRow);
    Out(ctx, Rule(layout::kKeywordPromptWidth));
  }
  MoveTo(ctx, 1, b.cursor.CursorRow);
  SearchNext(b);
}

void SearchNext(Browser& b) {
  Context& ctx = b.ctx;
  ListCursor& cur = b.cursor;
  const uint8_t last = ctx.conferences.Last;
  if (last == kEmptyList || cur.Keyword.empty()) return;
  const std::string key = UpperNordic(cur.Keyword);
  const uint8_t bottom = WindowBottom(ctx);

  // From the position after the cursor to the end, then from the start; the
  // cursor's own conference is never a match.
  int found = -1;
  for (int p = cur.Current + 1; p <= last && found < 0; ++p)
    if (NameMatches(ctx, static_cast<uint8_t>(p), key)) found = p;
  for (int p = 0; p < cur.Current && found < 0; ++p)
    if (NameMatches(ctx, static_cast<uint8_t>(p), key)) found = p;
  if (found < 0) {
    ShowStatus(b, "Not found");
    return;
  }
  const uint8_t p = static_cast<uint8_t>(found);

  int row;
  if (p > cur.Current) {
    row = cur.CursorRow + (p - cur.Current);
  } else {
    const int d = cur.Current - p;
    if (d > cur.CursorRow - kWindowTopRow) {
      // Above the window: it turns so that the match is its top row.
      DrawWindow(b, p, std::nullopt, Direction::Downward);
      row = kWindowTopRow;
    } else {
      row = cur.CursorRow - d;
    }
  }

  if (!ctx.display.ScrollAllowed) ToggleScrollLock(b);
  if (cur.SearchHighlight) DrawRow(ctx, cur.Current, cur.CursorRow, Marker::None);
  cur.SearchHighlight = true;

  if (row > bottom) {
    DrawWindow(b, p, std::nullopt, Direction::Downward);
  } else {
    LeaveRow(b, ctx.display.DetailLevel == 3);
    JumpTo(b, p, static_cast<uint8_t>(row));
  }

  // Mark the match inside the name, in the name's own letters.
  const std::string_view name = ConfNameAt(ctx, p);
  const size_t k = UpperNordic(name).find(key);
  MoveTo(ctx, static_cast<uint8_t>(k + layout::kNameColumn), cur.CursorRow);
  if (ctx.display.AnsiOn) {
    SetColour(ctx, RowColour(ctx, p, Marker::Cursor));
    SetBackground(ctx, ctx.colours.Marked);
  } else {
    ReverseVideo(ctx);  // so that the match shows without colour too
  }
  Out(ctx, name.substr(k, cur.Keyword.size()));

  NormalVideo(ctx);
  // Then the window's colour: white, or without colour plain again (a second reset).
  if (ctx.display.AnsiOn)
    SetColour(ctx, PcColour::White);
  else
    NormalVideo(ctx);
  MoveTo(ctx, 1, cur.CursorRow);
}

void GotoPosition(Browser& b) {
  Context& ctx = b.ctx;
  ListCursor& cur = b.cursor;
  if (ctx.conferences.Last == kEmptyList) return;
  const uint8_t bottom = WindowBottom(ctx);

  // The caller needs to see the positions to know what to type.
  if (!ctx.display.ShowConfNumbers) {
    MoveTo(ctx, layout::kCounterBoxColumn, kRuleRow);
    DrawCounterBox(ctx, Show::Always);
    ShowPosition(ctx, cur.Current, Show::Always, kRuleRow);
  }
  MoveTo(ctx, 1, kRuleRow);
  BracketedField(ctx, {{PcColour::Cyan, "Enter conference #:     "}});
  MoveTo(ctx, layout::kGotoEntryColumn, kRuleRow);
  SetColour(ctx, PcColour::LightGrey);

  const std::string entry = ReadLine(ctx, 4);

  SetColour(ctx, PcColour::White);
  if (!ctx.display.ShowConfNumbers) {
    MoveTo(ctx, layout::kCounterBoxColumn, kRuleRow);
    Out(ctx, Rule(layout::kCounterBoxWidth));
  }
  MoveTo(ctx, 1, kRuleRow);
  Out(ctx, Rule(layout::kGotoPromptWidth) + "\r");

  const std::optional<uint16_t> n = EntryNumber(entry);
  MoveTo(ctx, 1, cur.CursorRow);
  if (!n) {
    ShowStatus(b, "Error");
    return;
  }
  if (*n == cur.Current) return;
  if (*n > ctx.conferences.Last) {
    ShowStatus(b, "Too high");
    return;
  }
  const uint8_t target = static_cast<uint8_t>(*n);

  if (!ctx.display.ScrollAllowed) ToggleScrollLock(b);
  LeaveRow(b, cur.SearchHighlight || ctx.display.DetailLevel == 3);
  cur.SearchHighlight = false;

  if (target > cur.Current) {
    const int d = target - cur.Current;
    if (cur.CursorRow + d > bottom)
      DrawWindow(b, target, std::nullopt, Direction::Downward);
    else
      JumpTo(b, target, static_cast<uint8_t>(cur.CursorRow + d));
  } else {
    const int d = cur.Current - target;
    if (cur.CursorRow - d < kWindowTopRow)
      DrawWindow(b, target, std::nullopt, Direction::Downward);
    else
      JumpTo(b, target, static_cast<uint8_t>(cur.CursorRow - d));
  }
}

}  // namespace tovrix
