// Whether the locks on USERS.DAT will keep the other nodes out while this visit
// saves: on a file system whose locks do not exclude, two nodes saving at once
// can overwrite each other's record. Looked at once at start-up; the sysop reads
// the answer in the log, and the visit goes on either way.
#pragma once

#include "visit/Context.h"

namespace tovrix {

void CheckSaveLocks(Context& ctx);

}  // namespace tovrix
