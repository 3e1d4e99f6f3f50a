// Who may borrow the caller's line: one process at a time, only one the host
// started (directly or further down), and only while there is a caller. Every
// refusal says why, for the door's log.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tools/line/ProcessTree.h"

namespace tovrix::line {

class LoanDesk {
 public:
  LoanDesk(pid_t host, ParentOf parentOf) : host_(host), parentOf_(std::move(parentOf)) {}

  // Why the process asking may not have the line now, or nothing when it may.
  std::optional<std::string> Refusal(pid_t asker, bool callerGone) const;

  // The line went to the process (its grant is on the way or sent), and came back.
  void Lend(pid_t to) { borrower_ = to; }
  void TakeBack() { borrower_ = 0; }
  pid_t Borrower() const { return borrower_; }

 private:
  pid_t host_;
  ParentOf parentOf_;
  pid_t borrower_ = 0;
};

}  // namespace tovrix::line
