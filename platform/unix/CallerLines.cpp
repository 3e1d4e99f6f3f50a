/*
 * Collects the identities of the files that the port variables name, sorting each value into
 * stdio, a descriptor, a lent line or a path. A malformed name such as "fd:x" fails ParseFdName
 * and is therefore looked up as a path.
 */
#include "platform/unix/CallerLines.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace tovrix {

bool ParseFdName(const std::string& device, int& fd) {
  if (device.size() <= 3 || device.compare(0, 3, "fd:") != 0) return false;
  const std::string digits = device.substr(3);
  // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi cannot overflow.
  if (digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  fd = std::atoi(digits.c_str());
  return true;
}

std::vector<FileIdentity> CallerLineFiles(const EnvLookup& env) {
  std::vector<FileIdentity> files;
  // A file without an identity is skipped; duplicates are kept.
  auto add = [&](const std::optional<FileIdentity>& id) {
    if (id) files.push_back(*id);
  };
  for (int n = 1; n <= 4; ++n) {
    const char* v = env(("TOVRIX_COM" + std::to_string(n)).c_str());
    if (v == nullptr || *v == '\0') continue;
    const std::string value = v;
    int fd = -1;
    if (value == "stdio") {
      add(IdentityOf(STDIN_FILENO));
      add(IdentityOf(STDOUT_FILENO));
    } else if (ParseFdName(value, fd)) {
      add(IdentityOf(fd));
    } else if (value.rfind("line:", 0) != 0) {
      add(IdentityOfPath(value));
    }
  }
  return files;
}

}  // namespace tovrix
