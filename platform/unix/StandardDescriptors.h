// Descriptors 0-2 as a program started by a careless host script may find them:
// closed. The first files the program opened would then take their numbers, and
// whatever is written to standard output or error would land in them (a log line
// in USERS.DAT). Opened onto /dev/null first, as daemons do, they keep every
// later open above them.
#pragma once

namespace tovrix {

// Opens every closed descriptor of 0, 1 and 2 onto /dev/null. Called before
// anything else opens a file.
void OpenClosedStandardDescriptors();

}  // namespace tovrix
