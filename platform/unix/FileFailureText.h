// Why a DOS path found no file, or a file did not open, in words a Linux sysop can
// act on: the path it led to on this machine and the system's message, with a hint
// when a drive's mapping is the likely cause.
#pragma once

#include <string>

#include "platform/Platform.h"
#include "platform/DosPath.h"

namespace tovrix {

// Follows the DOS path again, as the look-up does, to where it stops: a drive
// directory that does not exist, a directory missing on the way, or the file.
// A drive without its TOVRIX_DRIVE_X variable earns the hint "is TOVRIX_DRIVE_X
// set?".
FileFailure ExplainMissingDosPath(const std::string& dosPath, const EnvLookup& env);

// An open or lock of a file that was found, refused with err.
FileFailure ExplainOpenFailure(const std::string& linuxPath, int err, bool lock);

// The path with the current directory in front when it is relative.
std::string AbsoluteForLog(const std::string& path);

}  // namespace tovrix
