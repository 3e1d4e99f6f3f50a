#include "tools/line/ProcessTree.h"

#include <fstream>
#include <sstream>

namespace tovrix::line {
namespace {

// Deeper than any chain of shells and emulators: a loop in what /proc said (a pid
// reused while we looked) ends here.
constexpr int kMostGenerations = 256;

}  // namespace

pid_t ProcParent(pid_t pid, const std::string& procDir) {
  std::ifstream stat(procDir + "/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses of its own,
  // so the fields are counted from the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent) || parent < 0) return 0;
  return static_cast<pid_t>(parent);
}

bool Descends(pid_t pid, pid_t ancestor, const ParentOf& parentOf) {
  if (pid <= 0 || ancestor <= 0) return false;
  for (int i = 0; i < kMostGenerations && pid > 1; ++i) {
    if (pid == ancestor) return true;
    pid = parentOf(pid);
  }
  return pid == ancestor;
}

}  // namespace tovrix::line
