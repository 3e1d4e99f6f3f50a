// The console drawn on a real terminal: the 80x25 model in the 16 PC colours with
// the code page's glyphs in Unicode. Only the cells that changed since the last
// paint are handed to the terminal library, which sends the difference.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/Console.h"

namespace tovrix {

// A display on the terminal behind out (keys are not read through it: in is only
// what the terminal library wants to know it by). termType null means $TERM.
// Null when the terminal cannot be driven (unknown type, no cursor addressing).
std::unique_ptr<ConsoleDisplay> MakeCursesDisplay(FILE* out, FILE* in,
                                                  const char* termType = nullptr);

}  // namespace tovrix
