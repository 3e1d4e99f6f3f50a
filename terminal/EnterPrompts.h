// The help screen and the animated Enter waits.
#pragma once

#include <cstdint>

#include "session/Session.h"

namespace tovrix {

// Fills the screen with the key list and waits for Enter from either side.
void ShowHelp(Context& ctx);
// The "Press (Enter)" wait on the cursor's line, after a page of text.
void WaitEnterMarquee(Context& ctx);
// The still "(Enter)" of both waits: the text on the local console only, the caller
// gets the colour changes.
void WriteStillEnterPrompt(Context& ctx, uint8_t enterColour);

}  // namespace tovrix
