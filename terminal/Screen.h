// Screen primitives that act on both displays: the local console through its own
// calls, the caller's terminal through ANSI sequences; colours and the ANSI probe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "visit/Context.h"

namespace tovrix {

// The PC text colours, numbered as the console and TX.CFG number them; 8-15 are the
// bright forms of 0-7. Backgrounds are 0-7 only.
enum class PcColour : uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
};

void ClearScreen(Context& ctx);
void ClearEol(Context& ctx);
// Nothing at all happens for a column above 80 or a row above 25.
void MoveTo(Context& ctx, uint8_t column, uint8_t row);
// Caller first, then the local scroll of cursor row..25 with blank attribute 0.
void DeleteLine(Context& ctx);
void InsertLine(Context& ctx);
// These do nothing at all while AnsiOn is off. The number forms take a colour as
// TX.CFG gives it.
void SetColour(Context& ctx, PcColour colour);
void SetColour(Context& ctx, uint8_t colour);
void SetBackground(Context& ctx, PcColour colour);
void SetBackground(Context& ctx, uint8_t colour);

// Black on light grey, and back to plain light grey on black: with colour off too,
// so that a terminal without colour still shows what is marked.
void ReverseVideo(Context& ctx);
void NormalVideo(Context& ctx);
// Light grey on both screens, for a caller who gets no colours from here on.
void PlainLightGrey(Context& ctx);

// One row up or down on both screens, in the same column (the caller's terminal
// moves relative to where it stands, as the console does here).
void LineUp(Context& ctx);
void LineDown(Context& ctx);

// Text in one colour, a piece of a bracketed field.
struct ColouredText {
  PcColour colour;
  std::string_view text;
};
// The ends of a bracketed field; an end may carry the blanks of the field's room.
struct FieldEnds {
  std::string_view open = "[";
  std::string_view close = "]";
  PcColour colour = PcColour::DarkGrey;
};
// open, the pieces each in its own colour, close: the prompts, messages and
// indicators on the rule under the title, and the keys of the key bar.
void BracketedField(Context& ctx, std::initializer_list<ColouredText> pieces,
                    const FieldEnds& ends = {});

// True when the next byte from the caller within the seconds equals expected.
bool AwaitRemoteChar(Context& ctx, uint16_t seconds, uint16_t expected);
// Asks the caller's terminal for its cursor position; true when it answers ESC "[".
bool ProbeAnsi(Context& ctx);

// The ANSI sequence for a PC text colour 0-15, and for a background 0-7.
const char* ForegroundSequence(uint8_t colour);
const char* BackgroundSequence(uint8_t colour);

}  // namespace tovrix
