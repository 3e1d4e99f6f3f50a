// The process's file-size limit (RLIMIT_FSIZE, `ulimit -f`). A write that starts
// at or past it is refused whole (EFBIG; SIGXFSZ is ignored), but one that starts
// below it and would end beyond it is cut at the limit: a record or a log line
// written so would be torn.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tovrix {

// True when a write of n bytes at offset start would be cut by the limit.
bool CutByFileSizeLimit(off_t start, size_t n);

}  // namespace tovrix
