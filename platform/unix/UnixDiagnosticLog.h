// The diagnostic log on Linux: lines appended to the file TOVRIX_LOG names, or
// written to standard error, each with the local time, node, user and process.
#pragma once

#include <string>

#include "platform/DiagnosticLog.h"

namespace tovrix {

struct LogTarget {
  enum class Kind { None, File, StandardError };
  Kind kind = Kind::None;
  std::string path;  // Kind::File
};

// Where the log goes, from TOVRIX_LOG's value (null when unset): "-" is standard
// error, an empty value is no log, anything else a file. Unset, the log goes to
// standard error only when the console is silent (the caller on stdio) and
// standard error is neither stdin nor stdout, which are the caller's line or the
// local terminal. Standard error that is the caller's line never gets the log.
LogTarget ChooseLogTarget(const char* value, bool consoleSilent, int errFd = 2, int inFd = 0,
                          int outFd = 1);

class UnixDiagnosticLog : public DiagnosticLog {
 public:
  explicit UnixDiagnosticLog(LogTarget target, int errFd = 2);

  void SetVisit(unsigned node, unsigned user) override;
  void Event(const std::string& text) override;

  // The line Event writes, without its time, for a text.
  std::string Body(const std::string& text) const;
  // The local time as ISO 8601 with milliseconds and the offset from UTC.
  static std::string Timestamp();

 private:
  LogTarget target_;
  int errFd_;
  std::string node_ = "-", user_ = "-";
};

}  // namespace tovrix
