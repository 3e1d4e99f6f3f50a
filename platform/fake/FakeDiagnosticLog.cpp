/*
 * Picks events by prefix: kind "end" matches "end: x" but not "ending: x".
 */
#include "platform/fake/FakeDiagnosticLog.h"

namespace tovrix {

std::vector<std::string> FakeDiagnosticLog::Of(const std::string& kind) const {
  std::vector<std::string> out;
  for (const std::string& e : events)
    if (e.rfind(kind + ":", 0) == 0) out.push_back(e);
  return out;
}

}  // namespace tovrix
