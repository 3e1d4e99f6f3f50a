#include "platform/DosPath.h"

#include <cctype>

namespace tovrix {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void SplitComponents(const std::string& path, size_t from, std::vector<std::string>& out) {
  std::string part;
  for (size_t i = from; i < path.size(); ++i) {
    if (IsSeparator(path[i])) {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  if (!part.empty()) out.push_back(part);
}

std::string DriveRoot(char letter, const EnvLookup& env) {
  const std::string var = std::string("TOVRIX_DRIVE_") +
                          static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char* value = env ? env(var.c_str()) : nullptr;
  if (value == nullptr || *value == '\0') return "/";
  return value;
}

// Names and patterns fold alike.
unsigned char Up(char c) { return static_cast<unsigned char>(FoldDosChar(c)); }

// Glob match of one part (name or extension); '?' may also match the end.
// Greedy, going back only to the last '*': a later '*' can take up whatever an
// earlier one would have, so this finds every match, in time proportional to
// pattern times name rather than exponential in the number of '*'s.
bool PartMatches(const std::string& pat, const std::string& name) {
  constexpr size_t kNone = std::string::npos;
  size_t p = 0, n = 0;
  size_t starP = kNone, starN = 0;  // just after the last '*', and where its run ends
  for (;;) {
    if (p < pat.size() && pat[p] == '*') {
      while (p < pat.size() && pat[p] == '*') ++p;
      if (p == pat.size()) return true;
      starP = p;
      starN = n;
      continue;
    }
    if (n < name.size()) {
      if (p < pat.size() && (pat[p] == '?' || Up(pat[p]) == Up(name[n]))) {
        ++p;
        ++n;
        continue;
      }
    } else {
      // At the end of the name, trailing '?'s match nothing, as in DOS.
      while (p < pat.size() && pat[p] == '?') ++p;
      if (p == pat.size()) return true;
      if (pat[p] == '*') continue;
    }
    if (starP == kNone || starN >= name.size()) return false;
    p = starP;
    n = ++starN;
  }
}

void SplitExtension(const std::string& s, std::string& base, std::string& ext) {
  const size_t dot = s.rfind('.');
  if (dot == std::string::npos) {
    base = s;
    ext.clear();
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

}  // namespace

MappedDosPath MapDosPath(const std::string& dosPath, const EnvLookup& env) {
  MappedDosPath m;
  if (dosPath.size() >= 2 && dosPath[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
    m.root = DriveRoot(dosPath[0], env);
    SplitComponents(dosPath, 2, m.components);
  } else if (!dosPath.empty() && dosPath[0] == '\\') {
    m.root = DriveRoot('C', env);
    SplitComponents(dosPath, 1, m.components);
  } else if (!dosPath.empty() && dosPath[0] == '/') {
    m.root = "/";
    SplitComponents(dosPath, 1, m.components);
  } else {
    m.root = ".";
    SplitComponents(dosPath, 0, m.components);
  }
  return m;
}

char FoldDosChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string FoldDosName(std::string name) {
  for (char& c : name) c = FoldDosChar(c);
  return name;
}

std::string LowerDosName(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

namespace {

// 0 the name as given, 1 its upper case, 2 its lower case, 3 any other.
int DosCaseRank(const std::string& asked, const std::string& real) {
  if (real == asked) return 0;
  if (real.size() != asked.size()) return 3;
  bool upper = true, lower = true;
  for (size_t i = 0; i < real.size() && (upper || lower); ++i) {
    const char a = asked[i], r = real[i];
    const char up = FoldDosChar(a);
    const char low = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
    upper = upper && r == up;
    lower = lower && r == low;
  }
  return upper ? 1 : lower ? 2 : 3;
}

}  // namespace

bool DosCaseBefore(const std::string& asked, const std::string& a, const std::string& b) {
  const int ra = DosCaseRank(asked, a), rb = DosCaseRank(asked, b);
  return ra != rb ? ra < rb : a < b;
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

std::string WithoutTrailingDots(const std::string& name) {
  std::string s = name;
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool SameDosName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool DosNameMatches(const std::string& pattern, const std::string& name) {
  std::string pb, pe, nb, ne;
  SplitExtension(pattern, pb, pe);
  SplitExtension(name, nb, ne);
  return PartMatches(pb, nb) && PartMatches(pe, ne);
}

}  // namespace tovrix
