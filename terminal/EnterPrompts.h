// The help screen and the animated Enter waits.
#pragma once

#include <cstdint>
#include <functional>

#include "terminal/Screen.h"
#include "visit/Context.h"

namespace tovrix {

// Fills the screen with the key list and waits for Enter from either side.
void ShowHelp(Context& ctx);
// The "Press (Enter)" wait on the cursor's line, after a page of text.
void WaitEnterMarquee(Context& ctx);
// The still "(Enter)" of both waits: the text on the local console only, the caller
// gets the colour changes.
void WriteStillEnterPrompt(Context& ctx, PcColour enterColour);
// The frame loop both waits share: each pass takes a key from either side, draws
// one frame and pauses 50 ms (the pause is the loop's wait, so no time slice is
// added), until Enter came from either side. Other keys are read and dropped.
void WaitForEnter(Context& ctx, const std::function<void()>& drawFrame);

}  // namespace tovrix
