// The console drawn on a real terminal: the 80x25 model in the 16 PC colours with
// the code page's glyphs in Unicode. Only the cells that changed since the last
// paint are handed to the terminal library, which sends the difference. The library
// writes into memory, never to the terminal itself; from there the output goes on
// without ever holding up the visit, and a terminal that stops taking it gets the
// screen as it is by then once it takes output again.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/Console.h"

namespace tovrix {

// A display on the terminal behind out (keys are not read through it: in is only
// what the terminal library wants to know it by; out is written to only through
// its descriptor). termType null means $TERM.
// Null when the terminal cannot be driven (unknown type, no cursor addressing).
std::unique_ptr<ConsoleDisplay> MakeCursesDisplay(FILE* out, FILE* in,
                                                  const char* termType = nullptr);

}  // namespace tovrix
