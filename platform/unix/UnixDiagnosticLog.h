// The diagnostic log on Linux: lines appended to the file TOVRIX_LOG names, or
// written to standard error, each with the local time, node, user and process.
// Never on the caller's line; held back while the console draws on its terminal.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/DiagnosticLog.h"
#include "platform/unix/FileIdentity.h"

namespace tovrix {

struct LogTarget {
  enum class Kind { None, File, StandardError };
  Kind kind = Kind::None;
  std::string path;  // Kind::File
  // The console draws a full screen on the log's terminal: lines wait until it is
  // put back at the end.
  bool hold = false;
};

// What the choice looks at besides TOVRIX_LOG.
struct LogSurroundings {
  // The local console writes nothing (the caller on stdio, TOVRIX_CONSOLE=off, a
  // terminal that another job holds).
  bool consoleSilent = false;
  // Every file the TOVRIX_COMn variables name as the caller's line.
  std::vector<FileIdentity> callerLines;
  // The terminal the console draws a full screen on, when it does.
  std::optional<FileIdentity> consoleTerminal;
  int errFd = 2;
};

// Where the log goes, from TOVRIX_LOG's value (null when unset): "-" is standard
// error, an empty value is no log, anything else a file. Unset, the log goes to
// standard error only when the console is silent and standard error is a place
// of its own: not the caller's line, not a terminal that another job holds. The
// caller's line never gets the log, by standard error or by a path.
LogTarget ChooseLogTarget(const char* value, const LogSurroundings& around);

class UnixDiagnosticLog : public DiagnosticLog {
 public:
  // How many held lines are kept; earlier ones are counted and left out.
  static constexpr size_t kMaxHeld = 500;

  // errFd's file as it is now is the standard error the log writes to: should the
  // descriptor come to be another file, the log leaves it alone.
  explicit UnixDiagnosticLog(LogTarget target, int errFd = 2);

  void SetVisit(unsigned node, unsigned user) override;
  void Event(const std::string& text) override;
  bool Writes() const override { return target_.kind != LogTarget::Kind::None; }
  // Writes the lines held back, and from now on writes every line at once.
  void WriteHeldLines();

  // The line Event writes, without its time, for a text.
  std::string Body(const std::string& text) const;
  // The local time as ISO 8601 with milliseconds and the offset from UTC.
  static std::string Timestamp();

 private:
  void Write(const std::string& line);

  LogTarget target_;
  int errFd_;
  std::optional<FileIdentity> errAtStart_;
  bool errHeldByAnotherJob_ = false;
  std::string node_ = "-", user_ = "-";
  std::deque<std::string> held_;
  size_t leftOut_ = 0;
};

}  // namespace tovrix
