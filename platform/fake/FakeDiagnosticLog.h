// The diagnostic log's test double.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace tovrix {

// Keeps the events for tests to read.
class FakeDiagnosticLog : public DiagnosticLog {
 public:
  void SetVisit(unsigned n, unsigned u) override {
    node = std::to_string(n);
    user = std::to_string(u);
  }
  void Event(const std::string& text) override {
    events.push_back(text);
    lines.push_back("node=" + node + " user=" + user + " " + text);
  }
  // The events of one kind ("end", "file"), in order.
  std::vector<std::string> Of(const std::string& kind) const;

  std::string node = "-", user = "-";
  std::vector<std::string> events;  // the event texts, in order
  std::vector<std::string> lines;   // each with the node and user it was logged under
  bool writes = true;               // false: a log that writes nowhere, and says so
  bool Writes() const override { return writes; }
};

}  // namespace tovrix
