// Screen primitives that act on both displays: the local console through its own
// calls, the caller's terminal through ANSI sequences; colours and the ANSI probe.
#pragma once

#include <cstdint>

#include "visit/Context.h"

namespace tovrix {

void ClearScreen(Context& ctx);
void ClearEol(Context& ctx);
// Nothing at all happens for a column above 80 or a row above 25.
void MoveTo(Context& ctx, uint8_t column, uint8_t row);
// Caller first, then the local scroll of cursor row..25 with blank attribute 0.
void DeleteLine(Context& ctx);
void InsertLine(Context& ctx);
// Both do nothing at all while AnsiOn is off.
void SetColour(Context& ctx, uint8_t colour);
void SetBackground(Context& ctx, uint8_t colour);
// True when the next byte from the caller within the seconds equals expected.
bool AwaitRemoteChar(Context& ctx, uint16_t seconds, uint16_t expected);
// Asks the caller's terminal for its cursor position; true when it answers ESC "[".
bool ProbeAnsi(Context& ctx);

// The ANSI sequence for a PC text colour 0-15, and for a background 0-7.
const char* ForegroundSequence(uint8_t colour);
const char* BackgroundSequence(uint8_t colour);

}  // namespace tovrix
