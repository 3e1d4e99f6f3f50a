// Waiting: the polling loop's sleep, timed pauses and the break key.
#pragma once

#include <optional>

#include "visit/Context.h"

namespace tovrix {

// Sleeps until something the polling loop can act on: input on either key source,
// a hang-up, or the loop's own next deadline (ms from now; none for a loop that
// acts on keys alone). What the sources hold back on time (a lone ESC, a carrier
// that must be looked at) is a deadline too. Output waiting goes out first.
void GiveTimeSlice(Context& ctx, std::optional<unsigned> deadlineMs = std::nullopt);

// A plain timed pause; the caller gets what was already produced first. A hang-up
// request ends the program before or after it (the pause itself ends at once).
void Delay(Context& ctx, unsigned ms);
// Ends the program with "^C" and exit code 255 when a break came in while allowed.
void CheckBreak(Context& ctx);
}  // namespace tovrix
