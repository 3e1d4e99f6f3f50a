// The sysop's diagnostic log: one line per event, beside the texts the caller and
// the local screen show, saying what happened and why in terms a Linux sysop can
// act on (the Linux path a DOS name led to, the device a port tried, the reason).
// Writing to it never fails and never holds a visit up; a log that cannot be
// written is skipped.
#pragma once

#include <cstdint>
#include <string>

namespace tovrix {

class DiagnosticLog {
 public:
  virtual ~DiagnosticLog() = default;
  // The visit's node and user number, for every later line; lines before this
  // show "-" for both.
  virtual void SetVisit(unsigned node, unsigned user) = 0;
  // One event, as "kind: details" ("end: normal, exit code 0"). The line's time,
  // node, user and process are added by the log.
  virtual void Event(const std::string& text) = 0;
  // False when no event would be written anywhere: what only explains an event
  // (a second listing of a big directory) is then not worked out at all.
  virtual bool Writes() const { return true; }
};

// A log that keeps nothing, for services built without one.
class NoDiagnosticLog : public DiagnosticLog {
 public:
  void SetVisit(unsigned, unsigned) override {}
  void Event(const std::string&) override {}
  bool Writes() const override { return false; }
};

}  // namespace tovrix
