#include "platform/unix/MountTable.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tovrix {
namespace {

// The table writes a space, a tab, a newline and a backslash in a path as \040,
// \011, \012 and \134.
std::string Unescape(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t end = line.find(' ', at);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) out.push_back(line.substr(at, stop - at));
    at = stop;
  }
  return out;
}

// True when the directory mountPoint holds path: the same, or path goes on below it.
bool Holds(const std::string& mountPoint, const std::string& path) {
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || mountPoint.back() == '/' ||
         path[mountPoint.size()] == '/';
}

}  // namespace

std::string MountTypeIn(std::string_view mountinfo, const std::string& path) {
  std::string type;
  size_t best = 0;  // the length of the mount point found so far
  size_t at = 0;
  while (at < mountinfo.size()) {
    size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::vector<std::string_view> f = Fields(mountinfo.substr(at, end - at));
    at = end + 1;
    // ID, parent, device, root, mount point, options, optional fields, "-",
    // type, source, super options.
    if (f.size() < 7) continue;
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size()) continue;
    const std::string mountPoint = Unescape(f[4]);
    if (mountPoint.empty() || !Holds(mountPoint, path)) continue;
    if (mountPoint.size() >= best) {
      best = mountPoint.size();
      type = std::string(f[dash + 1]);
    }
  }
  return type;
}

std::string FileSystemTypeOf(const std::string& path) {
  char real[PATH_MAX];
  const std::string resolved = realpath(path.c_str(), real) ? std::string(real) : path;
  std::ifstream in("/proc/self/mountinfo");
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string type = MountTypeIn(table, resolved);
  return type.empty() ? "unknown" : type;
}

}  // namespace tovrix
