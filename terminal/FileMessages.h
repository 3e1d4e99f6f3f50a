// How trouble with the host's files reaches the caller and the sysop: the retry
// lines, the messages before the program gives up, and the fatal report.
#pragma once

#include <string>

#include "visit/Context.h"
#include "visit/HostFileEvents.h"

namespace tovrix {

class FileMessages : public HostFileEvents {
 public:
  explicit FileMessages(Context& ctx) : ctx_(ctx) {}

  void PauseBeforeRetry(unsigned ms) override;
  void StillHeld(const std::string& shownName) override;
  [[noreturn]] void CouldNotOpen(const std::string& shownName) override;
  [[noreturn]] void CouldNotWrite(const std::string& shownName, EndReason why,
                                  const std::string& detail) override;
  [[noreturn]] void Fatal(const std::string& operation, const std::string& file, int err) override;
  void StillReading() override;

 private:
  Context& ctx_;
};

}  // namespace tovrix
