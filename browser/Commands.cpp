#include "browser/Commands.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "browser/Header.h"
#include "browser/ListWindow.h"
#include "browser/Rows.h"
#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "platform/Console.h"
#include "session/Text.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

constexpr size_t kKeywordRoom = 10;
const std::string kRule(1, static_cast<char>(196));

std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kRule;
  return s;
}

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
void FadeRule(Context& ctx, std::initializer_list<uint8_t> colours) {
  for (uint8_t colour : colours) {
    SetColour(ctx, colour);
    MoveTo(ctx, 1, 3);
    Out(ctx, Rule(22));
    Delay(ctx, 30);
  }
}

bool NameMatches(const Context& ctx, uint8_t p, const std::string& upperKey) {
  return UpperNordic(ConfNameAt(ctx, p)).find(upperKey) != std::string::npos;
}

// Leaves the cursor's row before the cursor jumps elsewhere.
void LeaveRow(Context& ctx, bool full) {
  if (full)
    DrawRow(ctx, false);
  else
    Out(ctx, " \r");
}

void JumpTo(Context& ctx, uint8_t p, uint8_t row) {
  ctx.S.Current = p;
  ctx.S.CursorRow = row;
  MoveTo(ctx, 1, row);
  DrawRow(ctx, true);
}

}  // namespace

void EditLastRead(Context& ctx) {
  Session& s = ctx.S;
  if (s.Last == kEmptyList) return;
  const uint8_t c = ConfAt(ctx, s.Current);
  if (c >= kConfCount) return;  // no working slot to edit

  if (!s.ShowLastMsg) {
    // The message column says "Off"; the caller needs the highest number to type.
    LoadHighMsg(ctx, s.Current);
    MoveTo(ctx, 74, s.CursorRow);
    SetColour(ctx, s.DetailLevel == 3 ? ctx.Colours.CURSOR_MEMBER : ctx.Colours.MEMBER);
    Out(ctx, RightAligned(ctx.Cat.HighMsg[c], 5));
    ClearEol(ctx);
  }
  SetColour(ctx, 7);
  MoveTo(ctx, 68, s.CursorRow);
  Out(ctx, "     ");
  MoveTo(ctx, 68, s.CursorRow);

  const std::optional<uint16_t> v = EntryNumber(ReadLine(ctx, 6));
  // 0xFFFF is the non-member mark, not a message number: typing it must not resign.
  if (v && *v != kNotMember) {
    const uint16_t low = LowMsgAt(ctx, s.Current);
    // The first position is bounded by what the caller had read at start-up.
    const uint16_t high = s.Current > 0 ? ctx.Cat.HighMsg[c] : ctx.User.LastReadMsg(c);
    uint16_t& word = ctx.Cat.LastRead[c];
    if (s.Current > 0 && *v == 0)
      word = 0;
    else if (low <= *v && *v <= high)
      word = *v;
    else if (*v < low)
      word = low;
  }
  MoveTo(ctx, 1, s.CursorRow);
  DrawRow(ctx, true);
}

void AskKeyword(Context& ctx) {
  Session& s = ctx.S;
  if (s.Last == kEmptyList) return;
  if (s.AnsiOn) FadeRule(ctx, {7, 8, 0});
  MoveTo(ctx, 1, 3);
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, 14);
  Out(ctx, "Keyword: ");
  SetColour(ctx, 8);
  Out(ctx, "           ]");
  SetColour(ctx, 7);
  MoveTo(ctx, 11, 3);

  std::string entry = ReadLine(ctx, static_cast<uint8_t>(kKeywordRoom + 1));
  if (entry.empty()) entry.assign(1, ' ');  // an empty entry searches for a blank
  if (entry.size() > kKeywordRoom) entry.resize(kKeywordRoom);
  s.Keyword = std::move(entry);

  if (s.AnsiOn) {
    FadeRule(ctx, {0, 8, 7, 15});
  } else {
    MoveTo(ctx, 1, 3);
    Out(ctx, Rule(22));
  }
  MoveTo(ctx, 1, s.CursorRow);
  SearchNext(ctx);
}

void SearchNext(Context& ctx) {
  Session& s = ctx.S;
  if (s.Last == kEmptyList || s.Keyword.empty()) return;
  const std::string key = UpperNordic(s.Keyword);
  const uint8_t bottom = WindowBottom(ctx);

  // From the position after the cursor to the end, then from the start; the
  // cursor's own conference is never a match.
  int found = -1;
  for (int p = s.Current + 1; p <= s.Last && found < 0; ++p)
    if (NameMatches(ctx, static_cast<uint8_t>(p), key)) found = p;
  for (int p = 0; p < s.Current && found < 0; ++p)
    if (NameMatches(ctx, static_cast<uint8_t>(p), key)) found = p;
  if (found < 0) {
    ShowStatus(ctx, "Not found");
    return;
  }
  const uint8_t p = static_cast<uint8_t>(found);

  int row;
  if (p > s.Current) {
    row = s.CursorRow + (p - s.Current);
  } else {
    const int d = s.Current - p;
    if (d > s.CursorRow - 4) {
      // Above the window: it turns so that the match is its top row.
      DrawWindow(ctx, p, kNoTarget, false);
      row = 4;
    } else {
      row = s.CursorRow - d;
    }
  }

  if (!s.ScrollAllowed) ToggleScrollLock(ctx);
  if (s.SearchHighlight) DrawRow(ctx, false);
  s.SearchHighlight = true;

  if (row > bottom) {
    DrawWindow(ctx, p, kNoTarget, false);
  } else {
    LeaveRow(ctx, s.DetailLevel == 3);
    JumpTo(ctx, p, static_cast<uint8_t>(row));
  }

  // Mark the match inside the name, in the name's own letters.
  const std::string name = ConfNameAt(ctx, p);
  const size_t k = UpperNordic(name).find(key);
  MoveTo(ctx, static_cast<uint8_t>(k + 2), s.CursorRow);
  if (s.AnsiOn) {
    SetColour(ctx, RowColour(ctx, p, true));
    SetBackground(ctx, ctx.Colours.MARKED);
  } else {
    // Reverse video even without colour, so the match still shows.
    ctx.console().SetForeground(0);
    ctx.console().SetBackground(7);
    SendText(ctx, "\x1b[0;47;30m");
  }
  Out(ctx, name.substr(k, s.Keyword.size()));

  SendText(ctx, "\x1b[0m");
  ctx.console().SetBackground(0);
  if (s.AnsiOn) {
    SetColour(ctx, 15);
  } else {
    ctx.console().SetForeground(7);
    SendText(ctx, "\x1b[0m");
  }
  MoveTo(ctx, 1, s.CursorRow);
}

void GotoPosition(Context& ctx) {
  Session& s = ctx.S;
  if (s.Last == kEmptyList) return;
  const uint8_t bottom = WindowBottom(ctx);

  // The caller needs to see the positions to know what to type.
  if (!s.ShowConfNumbers) {
    MoveTo(ctx, 70, 3);
    DrawCounterBox(ctx, true);
    ShowPosition(ctx, s.Current, true);
  }
  MoveTo(ctx, 1, 3);
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, 3);
  Out(ctx, "Enter conference #:     ");
  SetColour(ctx, 8);
  Out(ctx, "]");
  MoveTo(ctx, 22, 3);
  SetColour(ctx, 7);

  const std::string entry = ReadLine(ctx, 4);

  SetColour(ctx, 15);
  if (!s.ShowConfNumbers) {
    MoveTo(ctx, 70, 3);
    Out(ctx, Rule(9));
  }
  MoveTo(ctx, 1, 3);
  Out(ctx, Rule(26) + "\r");

  const std::optional<uint16_t> n = EntryNumber(entry);
  MoveTo(ctx, 1, s.CursorRow);
  if (!n) {
    ShowStatus(ctx, "Error");
    return;
  }
  if (*n == s.Current) return;
  if (*n > s.Last) {
    ShowStatus(ctx, "Too high");
    return;
  }
  const uint8_t target = static_cast<uint8_t>(*n);

  if (!s.ScrollAllowed) ToggleScrollLock(ctx);
  LeaveRow(ctx, s.SearchHighlight || s.DetailLevel == 3);
  s.SearchHighlight = false;

  if (target > s.Current) {
    const int d = target - s.Current;
    if (s.CursorRow + d > bottom)
      DrawWindow(ctx, target, kNoTarget, false);
    else
      JumpTo(ctx, target, static_cast<uint8_t>(s.CursorRow + d));
  } else {
    const int d = s.Current - target;
    if (s.CursorRow - d < 4)
      DrawWindow(ctx, target, kNoTarget, false);
    else
      JumpTo(ctx, target, static_cast<uint8_t>(s.CursorRow - d));
  }
}

}  // namespace tovrix
