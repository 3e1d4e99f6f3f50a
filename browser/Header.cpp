#include "browser/Header.h"

#include <cstdio>
#include <iterator>

#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

constexpr char kRule = static_cast<char>(0xC4);  // CP437 horizontal line

std::string Rule(size_t n) { return std::string(n, kRule); }

struct KeyEntry {
  const char* key;
  const char* text;
};

constexpr KeyEntry kKeyBar[] = {{"Up/Dn", "Move, "}, {"Space", "Join/Res, "},
                                {"Enter", "Edit, "}, {"I", "Info, "},
                                {"H", "Help, "},     {"Q", "Quit"}};

// The status field sits between the start of row 3 and the indicators; a longer
// text would run into them.
constexpr size_t kStatusRoom = 11;

void StatusPlain(Context& ctx, const std::string& msg) {
  const uint8_t row = ctx.S.CursorRow;
  MoveTo(ctx, 1, 3);
  Out(ctx, "[");
  Out(ctx, msg);
  Out(ctx, "]");
  MoveTo(ctx, 1, row);
  Delay(ctx, 1000);
  MoveTo(ctx, 1, 3);
  Out(ctx, Rule(msg.size() + 2));
  MoveTo(ctx, 1, ctx.S.CursorRow);
}

void StatusFading(Context& ctx, const std::string& msg) {
  const size_t len = msg.size();
  MoveTo(ctx, 1, 3);
  SetColour(ctx, 8);
  Out(ctx, "[");
  MoveTo(ctx, static_cast<uint8_t>(len + 2), 3);
  Out(ctx, "]");
  for (uint8_t colour : {7, 8, 0}) {
    MoveTo(ctx, 2, 3);
    SetColour(ctx, colour);
    Out(ctx, Rule(len));
    Delay(ctx, 30);
  }
  Delay(ctx, 100);
  static const uint8_t kPulse[9] = {1, 9, 3, 11, 15, 11, 3, 9, 1};
  for (int step = 1; step <= 10; ++step) {
    MoveTo(ctx, 2, 3);
    // The tenth step repeats the message in the ninth step's colour.
    if (step <= 9) SetColour(ctx, kPulse[step - 1]);
    Out(ctx, msg);
    Delay(ctx, step == 5 ? 300 : 30);
  }
  for (uint8_t colour : {0, 8, 7, 15}) {
    MoveTo(ctx, 1, 3);
    SetColour(ctx, colour);
    Out(ctx, Rule(len + 2));
    Delay(ctx, 30);
  }
  MoveTo(ctx, 1, ctx.S.CursorRow);
}

void StatusStill(Context& ctx, const std::string& msg) {
  MoveTo(ctx, 1, 3);
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, ctx.Colours.ERROR_COLOR);
  Out(ctx, msg);
  SetColour(ctx, 8);
  Out(ctx, "]");
  Delay(ctx, 1000);
  MoveTo(ctx, 1, 3);
  SetColour(ctx, 15);
  Out(ctx, Rule(msg.size() + 2));
  MoveTo(ctx, 1, ctx.S.CursorRow);
}

}  // namespace

void DrawHeader(Context& ctx) {
  ClearScreen(ctx);
  bool first = true;
  for (const KeyEntry& e : kKeyBar) {
    SetColour(ctx, 2);
    Out(ctx, first ? " [" : "[");
    SetColour(ctx, 10);
    Out(ctx, e.key);
    SetColour(ctx, 2);
    Out(ctx, "]");
    SetColour(ctx, 3);
    Out(ctx, "=");
    SetColour(ctx, 11);
    if (&e == &kKeyBar[std::size(kKeyBar) - 1]) {
      OutLn(ctx, e.text);
    } else {
      Out(ctx, e.text);
    }
    first = false;
  }
  SetColour(ctx, 12);
  OutLn(ctx, " Conference name                Conference flags                   Last rd/msg");
  SetColour(ctx, 15);
  Out(ctx, Rule(56));
  DrawScrollIndicator(ctx);
  DrawCounterBox(ctx, false);
}

void DrawScrollIndicator(Context& ctx) {
  if (ctx.S.ScrollAllowed) {
    SetColour(ctx, 15);
    Out(ctx, Rule(13));
    return;
  }
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, 3);
  Out(ctx, "Scroll Lock");
  SetColour(ctx, 8);
  Out(ctx, "]");
}

void DrawCounterBox(Context& ctx, bool force) {
  // With no conference listed there is nothing to count; the rule continues instead
  // of showing the empty-list mark 255 as a position.
  if (ctx.S.Last == kEmptyList || (!ctx.S.ShowConfNumbers && !force)) {
    SetColour(ctx, 15);
    Out(ctx, Rule(9));
    return;
  }
  SetColour(ctx, 8);
  Out(ctx, "[   ");
  SetColour(ctx, 3);
  Out(ctx, "/");
  SetColour(ctx, 2);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(ctx.S.Last));
  Out(ctx, digits);
  SetColour(ctx, 8);
  Out(ctx, "]");
}

void ShowStatus(Context& ctx, const std::string& message) {
  const std::string msg = message.substr(0, kStatusRoom);
  if (!ctx.S.AnsiOn) {
    StatusPlain(ctx, msg);
  } else if (ctx.Colours.ERROR_FADING == 1) {
    StatusFading(ctx, msg);
  } else {
    StatusStill(ctx, msg);
  }
}

}  // namespace tovrix
