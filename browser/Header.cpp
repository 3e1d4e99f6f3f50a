/*
 * Draws the top of the browser's screen and flashes short messages over the left end of row 3.
 * DrawHeader clears the screen and writes everything in sequence, each piece starting where the
 * last one left the screen cursor, so the order of its calls is the layout. ShowStatus picks one
 * of three renderings from the colour settings. Each one holds up the key loop for its delays,
 * then writes rule characters over the message and returns to the cursor's row.
 */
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

constexpr KeyEntry kKeyBar[] = {{"Up/Dn", "Move, "}, {"Space", "Join/Res, "}, {"Enter", "Edit, "},
                                {"I", "Info, "},     {"H", "Help, "},         {"Q", "Quit"}};

// The status field sits between the start of row 3 and the indicators; a longer
// text would run into them.
constexpr size_t kStatusRoom = 11;

void StatusPlain(Context& ctx, const std::string& msg, uint8_t row) {
  MoveTo(ctx, 1, kRuleRow);
  Out(ctx, "[");
  Out(ctx, msg);
  Out(ctx, "]");
  // The screen cursor waits on the list row, not in the message, while the text stands.
  MoveTo(ctx, 1, row);
  Delay(ctx, 1000);
  MoveTo(ctx, 1, kRuleRow);
  // The 2 covers the brackets: "Error" takes 7 columns of rule.
  Out(ctx, Rule(static_cast<int>(msg.size()) + 2));
  MoveTo(ctx, 1, row);
}

// The delays add up to 880 ms: 90 fading the rule out, 100 dark, 570 pulsing the text and 120
// bringing the rule back.
void StatusFading(Context& ctx, const std::string& msg, uint8_t row) {
  using enum PcColour;
  const size_t len = msg.size();
  MoveTo(ctx, 1, kRuleRow);
  SetColour(ctx, DarkGrey);
  Out(ctx, "[");
  // Column 1 holds the opening bracket, so the text ends at len + 1: for "Not found" the closing
  // one lands on column 11.
  MoveTo(ctx, static_cast<uint8_t>(len + 2), kRuleRow);
  Out(ctx, "]");
  for (PcColour colour : {LightGrey, DarkGrey, Black}) {
    MoveTo(ctx, 2, kRuleRow);
    SetColour(ctx, colour);
    Out(ctx, Rule(static_cast<int>(len)));
    Delay(ctx, 30);
  }
  Delay(ctx, 100);
  static const PcColour kPulse[9] = {Blue,      LightBlue, Cyan,      LightCyan, White,
                                     LightCyan, Cyan,      LightBlue, Blue};
  for (int step = 1; step <= 10; ++step) {
    MoveTo(ctx, 2, kRuleRow);
    // The tenth step repeats the message in the ninth step's colour.
    if (step <= 9) SetColour(ctx, kPulse[step - 1]);
    Out(ctx, msg);
    // Step 5 is the white peak of the pulse and is held ten times as long.
    Delay(ctx, step == 5 ? 300 : 30);
  }
  // Covers the brackets too, and ends on white, the colour the rest of the rule is drawn in.
  for (PcColour colour : {Black, DarkGrey, LightGrey, White}) {
    MoveTo(ctx, 1, kRuleRow);
    SetColour(ctx, colour);
    Out(ctx, Rule(static_cast<int>(len) + 2));
    Delay(ctx, 30);
  }
  MoveTo(ctx, 1, row);
}

void StatusStill(Context& ctx, const std::string& msg, uint8_t row) {
  MoveTo(ctx, 1, kRuleRow);
  BracketedField(ctx, {{static_cast<PcColour>(ctx.colours.ErrorColor), msg}});
  Delay(ctx, 1000);
  MoveTo(ctx, 1, kRuleRow);
  SetColour(ctx, PcColour::White);
  Out(ctx, Rule(static_cast<int>(msg.size()) + 2));
  MoveTo(ctx, 1, row);
}

}  // namespace

void DrawHeader(Context& ctx) {
  ClearScreen(ctx);
  bool first = true;
  for (const KeyEntry& e : kKeyBar) {
    BracketedField(ctx, {{PcColour::LightGreen, e.key}},
                   {.open = first ? " [" : "[", .colour = PcColour::Green});
    SetColour(ctx, PcColour::Cyan);
    Out(ctx, "=");
    SetColour(ctx, PcColour::LightCyan);
    // Compares addresses, so the loop must bind by reference. The last entry ends row 1.
    if (&e == &kKeyBar[std::size(kKeyBar) - 1]) {
      OutLn(ctx, e.text);
    } else {
      Out(ctx, e.text);
    }
    first = false;
  }
  SetColour(ctx, PcColour::LightRed);
  OutLn(ctx, " Conference name                Conference flags                   Last rd/msg");
  SetColour(ctx, PcColour::White);
  // No line end here: the indicators continue on row 3.
  Out(ctx, Rule(layout::kRuleWidth));
  DrawScrollIndicator(ctx);
  DrawCounterBox(ctx, Show::IfOn);
}

// Draws at the current screen position; callers place the cursor first.
void DrawScrollIndicator(Context& ctx) {
  if (ctx.display.ScrollAllowed) {
    SetColour(ctx, PcColour::White);
    Out(ctx, Rule(layout::kScrollIndicatorWidth));
    return;
  }
  BracketedField(ctx, {{PcColour::Cyan, "Scroll Lock"}});
}

void DrawCounterBox(Context& ctx, Show show) {
  // With no conference listed there is nothing to count; the rule continues instead
  // of showing the empty-list mark 255 as a position.
  if (ctx.conferences.Last == kEmptyList ||
      (!ctx.display.ShowConfNumbers && show != Show::Always)) {
    SetColour(ctx, PcColour::White);
    Out(ctx, Rule(layout::kCounterBoxWidth));
    return;
  }
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(ctx.conferences.Last));
  // The blanks are the room of the position, which ShowPosition writes.
  BracketedField(ctx, {{PcColour::Cyan, "/"}, {PcColour::Green, digits}}, {.open = "[   "});
}

void ShowStatus(Browser& b, const std::string& message) {
  Context& ctx = b.ctx;
  // "Scroll Lock" just fits; with its brackets it fills 13 columns.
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
