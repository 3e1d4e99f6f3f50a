#include "browser/Header.h"

#include <cstdio>
#include <iterator>

#include "browser/ScreenLayout.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

using layout::kRuleRow;
using layout::Rule;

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

void StatusPlain(Context& ctx, const std::string& msg, uint8_t row) {
  MoveTo(ctx, 1, kRuleRow);
  Out(ctx, "[");
  Out(ctx, msg);
  Out(ctx, "]");
  MoveTo(ctx, 1, row);
  Delay(ctx, 1000);
  MoveTo(ctx, 1, kRuleRow);
  Out(ctx, Rule(static_cast<int>(msg.size()) + 2));
  MoveTo(ctx, 1, row);
}

void StatusFading(Context& ctx, const std::string& msg, uint8_t row) {
  const size_t len = msg.size();
  MoveTo(ctx, 1, kRuleRow);
  SetColour(ctx, 8);
  Out(ctx, "[");
  MoveTo(ctx, static_cast<uint8_t>(len + 2), kRuleRow);
  Out(ctx, "]");
  for (uint8_t colour : {7, 8, 0}) {
    MoveTo(ctx, 2, kRuleRow);
    SetColour(ctx, colour);
    Out(ctx, Rule(static_cast<int>(len)));
    Delay(ctx, 30);
  }
  Delay(ctx, 100);
  static const uint8_t kPulse[9] = {1, 9, 3, 11, 15, 11, 3, 9, 1};
  for (int step = 1; step <= 10; ++step) {
    MoveTo(ctx, 2, kRuleRow);
    // The tenth step repeats the message in the ninth step's colour.
    if (step <= 9) SetColour(ctx, kPulse[step - 1]);
    Out(ctx, msg);
    Delay(ctx, step == 5 ? 300 : 30);
  }
  for (uint8_t colour : {0, 8, 7, 15}) {
    MoveTo(ctx, 1, kRuleRow);
    SetColour(ctx, colour);
    Out(ctx, Rule(static_cast<int>(len) + 2));
    Delay(ctx, 30);
  }
  MoveTo(ctx, 1, row);
}

void StatusStill(Context& ctx, const std::string& msg, uint8_t row) {
  MoveTo(ctx, 1, kRuleRow);
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, ctx.colours.ErrorColor);
  Out(ctx, msg);
  SetColour(ctx, 8);
  Out(ctx, "]");
  Delay(ctx, 1000);
  MoveTo(ctx, 1, kRuleRow);
  SetColour(ctx, 15);
  Out(ctx, Rule(static_cast<int>(msg.size()) + 2));
  MoveTo(ctx, 1, row);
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
  Out(ctx, Rule(layout::kRuleWidth));
  DrawScrollIndicator(ctx);
  DrawCounterBox(ctx, Show::IfOn);
}

void DrawScrollIndicator(Context& ctx) {
  if (ctx.display.ScrollAllowed) {
    SetColour(ctx, 15);
    Out(ctx, Rule(layout::kScrollIndicatorWidth));
    return;
  }
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, 3);
  Out(ctx, "Scroll Lock");
  SetColour(ctx, 8);
  Out(ctx, "]");
}

void DrawCounterBox(Context& ctx, Show show) {
  // With no conference listed there is nothing to count; the rule continues instead
  // of showing the empty-list mark 255 as a position.
  if (ctx.conferences.Last == kEmptyList || (!ctx.display.ShowConfNumbers && show != Show::Always)) {
    SetColour(ctx, 15);
    Out(ctx, Rule(layout::kCounterBoxWidth));
    return;
  }
  SetColour(ctx, 8);
  Out(ctx, "[   ");
  SetColour(ctx, 3);
  Out(ctx, "/");
  SetColour(ctx, 2);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(ctx.conferences.Last));
  Out(ctx, digits);
  SetColour(ctx, 8);
  Out(ctx, "]");
}

void ShowStatus(Browser& b, const std::string& message) {
  Context& ctx = b.ctx;
  const std::string msg = message.substr(0, kStatusRoom);
  const uint8_t row = b.cursor.CursorRow;
  if (!ctx.display.AnsiOn) {
    StatusPlain(ctx, msg, row);
  } else if (ctx.colours.ErrorFading == 1) {
    StatusFading(ctx, msg, row);
  } else {
    StatusStill(ctx, msg, row);
  }
}

}  // namespace tovrix
