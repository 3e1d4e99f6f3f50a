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
  void StillReading() override;

 protected:
  [[noreturn]] void EndCouldNotOpen(const std::string& shownName) override;
  [[noreturn]] void EndCouldNotWrite(const std::string& shownName, EndReason why,
                                     const std::string& detail) override;
  [[noreturn]] void EndFatal(const std::string& operation, const std::string& file,
                             int err) override;

 private:
  Context& ctx_;
};

}  // namespace tovrix
