// Offering to save when the caller quits, and writing the last-read words back.
#pragma once

#include "hostdata/UserRecordSave.h"
#include "visit/Context.h"

namespace tovrix {

// Asks and saves; returns only for NothingChanged, Declined and Saved. Any other
// outcome shows "Could not write to " and the file's name and ends the program
// with exit code 0.
SaveOutcome SaveChanges(Context& ctx);

}  // namespace tovrix
