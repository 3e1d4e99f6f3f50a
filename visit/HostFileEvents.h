// What the host-file routines need from the layer that talks to the caller. They
// report what happens to a file; what the caller and the sysop are shown, and how
// the program ends, is decided on the other side of this interface.
#pragma once

#include <cstdlib>
#include <string>

#include "visit/ProgramEnd.h"

namespace tovrix {

class HostFileEvents {
 public:
  virtual ~HostFileEvents() = default;
  // The pause between two attempts at a file another node holds.
  virtual void PauseBeforeRetry(unsigned ms) = 0;
  // Every tenth failed attempt at a file; shownName is the name as messages show it.
  virtual void StillHeld(const std::string& shownName) = 0;
  // A long read is under way: the visit's line and hang-up requests are looked at.
  virtual void StillReading() = 0;

  // These end the program; the side that implements them must not return.
  // A file that stayed held or missing for every attempt.
  [[noreturn]] void CouldNotOpen(const std::string& shownName) {
    EndCouldNotOpen(shownName);
    std::abort();
  }
  // A write that came back short (a full disk), or a record no longer there to
  // write; why and detail are for the log.
  [[noreturn]] void CouldNotWrite(const std::string& shownName, EndReason why,
                                  const std::string& detail) {
    EndCouldNotWrite(shownName, why, detail);
    std::abort();
  }
  // Any other I/O failure: the operation, the file and the errno value.
  [[noreturn]] void Fatal(const std::string& operation, const std::string& file, int err) {
    EndFatal(operation, file, err);
    std::abort();
  }

 protected:
  virtual void EndCouldNotOpen(const std::string& shownName) = 0;
  virtual void EndCouldNotWrite(const std::string& shownName, EndReason why,
                                const std::string& detail) = 0;
  virtual void EndFatal(const std::string& operation, const std::string& file, int err) = 0;
};

}  // namespace tovrix
