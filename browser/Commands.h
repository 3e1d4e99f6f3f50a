// The commands that ask for an entry: edit last-read, keyword search, goto.
#pragma once

#include "browser/BrowserState.h"

namespace tovrix {

void EditLastRead(Browser& b);
void AskKeyword(Browser& b);
void SearchNext(Browser& b);
void GotoPosition(Browser& b);

}  // namespace tovrix
