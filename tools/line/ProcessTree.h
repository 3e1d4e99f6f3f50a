// Who descends from whom, for the loan: only a process the host started (or one
// started by those) may borrow the caller's line.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tovrix::line {

// A process's parent, or 0 when it has none or is not there.
using ParentOf = std::function<pid_t(pid_t)>;

// The parent as /proc/<pid>/stat tells it (procDir for tests).
pid_t ProcParent(pid_t pid, const std::string& procDir = "/proc");

// True when pid is ancestor or descends from it. The walk stops at init, at a
// process that has gone, and after a depth no real tree reaches.
bool Descends(pid_t pid, pid_t ancestor, const ParentOf& parentOf);

}  // namespace tovrix::line
