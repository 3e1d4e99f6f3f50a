#include "tools/line/LoanDesk.h"

namespace tovrix::line {

std::optional<std::string> LoanDesk::Refusal(pid_t asker, bool callerGone) const {
  // An outsider is told only that: nothing about the line or who has it.
  if (!Descends(asker, host_, parentOf_))
    return "pid " + std::to_string(asker) + " was not started by the host (pid " +
           std::to_string(host_) + ")";
  if (borrower_ != 0) return "the line is lent to pid " + std::to_string(borrower_) + " already";
  if (callerGone) return "the caller has hung up";
  return std::nullopt;
}

}  // namespace tovrix::line
