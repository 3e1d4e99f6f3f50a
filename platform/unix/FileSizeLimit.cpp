/*
 * Tells whether a write would straddle the soft file-size limit.
 */
#include "platform/unix/FileSizeLimit.h"

#include <sys/resource.h>

namespace tovrix {

bool CutByFileSizeLimit(off_t start, size_t n) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  const auto at = static_cast<rlim_t>(start);
  // With limit 100, 10 bytes at 95 are cut; at 90 they fit.
  return at < limit.rlim_cur && at + n > limit.rlim_cur;
}

}  // namespace tovrix
