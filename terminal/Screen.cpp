/*
 * Pairs calls on the local console with ANSI sequences for the caller, so that cursor and colours
 * stay in step on both sides. The sequences go through SendText, since Out would write them to the
 * console as text too, and SendText can block while clear-to-send is held off. Colour numbers
 * become sequences through two tables. ProbeAnsi only returns its finding: the colour setters go
 * by ctx.display.AnsiOn, which nothing here sets.
 */
#include "terminal/Screen.h"

#include <algorithm>
#include <string>

#include "platform/Console.h"
#include "terminal/Output.h"

namespace tovrix {

namespace {
// PC colour order (blue = 1, red = 4) in ANSI order (red = 1, blue = 4).
const char* const kForeground[16] = {"\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
                                     "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
                                     "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                     "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
// The same reordering as above: index 1, blue, gives 44 and index 4, red, gives 41.
const char* const kBackground[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                    "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};
}  // namespace

// The mask keeps the index inside the table for any byte: 23 gives entry 7.
const char* ForegroundSequence(uint8_t colour) { return kForeground[colour & 0x0F]; }
const char* BackgroundSequence(uint8_t colour) { return kBackground[colour & 0x07]; }

void ClearScreen(Context& ctx) {
  ctx.console().Clear();
  SendText(ctx, "\x1b[2J\x1b[1;1H");
}

void ClearEol(Context& ctx) {
  ctx.console().ClearEol();
  SendText(ctx, "\x1b[K");
}

void MoveTo(Context& ctx, uint8_t column, uint8_t row) {
  if (column > 80 || row > 25) return;
  ctx.console().GotoXY(column, row);
  // ANSI takes the row first: column 10, row 5 goes out as ESC [5;10H.
  SendText(ctx, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void DeleteLine(Context& ctx) {
  if (!ctx.line.LocalMode) SendText(ctx, std::string("\x1b[1M\x0e\x0f\b \b"));
  ctx.console().ScrollUp(ctx.console().WhereY(), 25);
}

void InsertLine(Context& ctx) {
  if (!ctx.line.LocalMode) SendText(ctx, "\x1b[1L");
  ctx.console().ScrollDown(ctx.console().WhereY(), 25);
}

void SetColour(Context& ctx, PcColour colour) { SetColour(ctx, static_cast<uint8_t>(colour)); }
void SetBackground(Context& ctx, PcColour colour) {
  SetBackground(ctx, static_cast<uint8_t>(colour));
}

void SetColour(Context& ctx, uint8_t colour) {
  if (!ctx.display.AnsiOn) return;
  ctx.console().SetForeground(colour & 0x0F);
  // The 0 resets the caller's background as well, so a background has to be set after the text
  // colour, not before it.
  SendText(ctx, "\x1b[0m");
  SendText(ctx, ForegroundSequence(colour));
}

void SetBackground(Context& ctx, uint8_t colour) {
  if (!ctx.display.AnsiOn) return;
  ctx.console().SetBackground(colour & 0x07);
  if (colour <= 7) SendText(ctx, BackgroundSequence(colour));
}

void ReverseVideo(Context& ctx) {
  ctx.console().SetForeground(static_cast<uint8_t>(PcColour::Black));
  ctx.console().SetBackground(static_cast<uint8_t>(PcColour::LightGrey));
  SendText(ctx, "\x1b[0;47;30m");
}

void NormalVideo(Context& ctx) {
  SendText(ctx, "\x1b[0m");
  ctx.console().SetBackground(static_cast<uint8_t>(PcColour::Black));
  ctx.console().SetForeground(static_cast<uint8_t>(PcColour::LightGrey));
}

void PlainLightGrey(Context& ctx) {
  if (!ctx.line.LocalMode) SendText(ctx, "\x1b[0;37m");
  ctx.console().SetBackground(static_cast<uint8_t>(PcColour::Black));
  ctx.console().SetForeground(static_cast<uint8_t>(PcColour::LightGrey));
}

namespace {
// As a terminal does, a move stops at the screen's edge.
void MoveRow(Context& ctx, const char* sequence, int by) {
  SendText(ctx, sequence);
  const ScreenModel& s = ctx.console().Screen();
  // The new row is counted from the console's own cursor; down from row 25 gives 26, which is
  // clamped back to 25.
  ctx.console().GotoXY(s.CursorX(), std::clamp(s.CursorY() + by, 1, 25));
}
}  // namespace

void LineUp(Context& ctx) { MoveRow(ctx, "\x1b[1A", -1); }
void LineDown(Context& ctx) { MoveRow(ctx, "\x1b[1B", +1); }

void BracketedField(Context& ctx, std::initializer_list<ColouredText> pieces,
                    const FieldEnds& ends) {
  SetColour(ctx, ends.colour);
  Out(ctx, ends.open);
  for (const ColouredText& piece : pieces) {
    SetColour(ctx, piece.colour);
    Out(ctx, piece.text);
  }
  // The last piece left its own colour behind, so the closing end sets its colour again, and that
  // colour stays on afterwards.
  SetColour(ctx, ends.colour);
  Out(ctx, ends.close);
}

bool AwaitRemoteChar(Context& ctx, uint16_t seconds, uint16_t expected) {
  // The product must fit in 16 bits, so 3640 seconds (65520 ticks) is the longest usable wait.
  const uint16_t ticks = static_cast<uint16_t>(seconds * 18);
  // A wait: the local screen is brought up to date first.
  if (ticks > 0) ctx.console().Flush();
  const int got = ctx.port().PortGet(ctx.line.PortIndex, ticks);
  return got >= 0 && got == expected;
}

bool ProbeAnsi(Context& ctx) {
  if (ctx.line.LocalMode) return false;
  // The answer must reach us as the terminal sent it; what is left of it when we
  // stop looking is not the caller's keys.
  struct ExpectingReport {
    Context& ctx;
    explicit ExpectingReport(Context& c) : ctx(c) {
      ctx.port().PortExpectReport(ctx.line.PortIndex, true);
    }
    // Runs on both returns below and when an exception leaves the probe, so the port never stays
    // in report mode.
    ~ExpectingReport() { ctx.port().PortExpectReport(ctx.line.PortIndex, false); }
  } expecting(ctx);
  SendText(ctx, "\x1b[6n\b\b\b\b");
  // Of a reply such as ESC [1;1R only the first two bytes are read here, each with its own second
  // to arrive.
  if (!AwaitRemoteChar(ctx, 1, 0x1B)) return false;
  return AwaitRemoteChar(ctx, 1, '[');
}

}  // namespace tovrix
