// The commands that ask for an entry: edit last-read, keyword search, goto.
#pragma once

#include "session/Session.h"

namespace tovrix {

void EditLastRead(Context& ctx);
void AskKeyword(Context& ctx);
void SearchNext(Context& ctx);
void GotoPosition(Context& ctx);

}  // namespace tovrix
