/*
 * Turns the file system's verdict on the locks of USERS.DAT into at most one log line and returns
 * nothing to the caller.
 */
#include "hostdata/SaveLockCheck.h"

#include "hostdata/UserRecordSave.h"

namespace tovrix {

void CheckSaveLocks(Context& ctx) {
  const std::string path = UsersFilePath(ctx);
  const LockCheck check = ctx.files().CheckLocksExclude(path);
  // When the check gives no Linux path, the log line names the DOS path instead.
  const std::string where = check.linuxPath.empty() ? path : check.linuxPath;
  switch (check.outcome) {
    // Locks that exclude leave no line in the log.
    case LockCheck::Outcome::Exclude: return;
    case LockCheck::Outcome::DoNotExclude:
      ctx.log().Event("lock: locks on " + where + " do not exclude (" + check.fileSystem +
                      "): other nodes can overwrite this save");
      return;
    case LockCheck::Outcome::NotChecked:
      ctx.log().Event("lock: locks on " + where + " not checked: " + check.reason);
      return;
  }
}

}  // namespace tovrix
