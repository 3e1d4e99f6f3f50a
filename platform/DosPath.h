// The DOS rule for paths and names: drive letters, separators, case, the trailing
// dot and wildcard matching. Pure functions, so that the Linux file system and its
// test double find the same file for the same path, and the rule can be checked
// without either.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovrix {

// Where a DOS path starts on Linux, and the names below that point.
struct MappedDosPath {
  std::string root;                     // a Linux directory: a drive's mapping, "/" or "."
  std::vector<std::string> components;  // never empty strings
};

// Looks up an environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// "X:..." starts at TOVRIX_DRIVE_X (or "/" without it), "\..." at drive C's
// mapping, "/..." at the Linux root, anything else at the current directory.
// Both '\' and '/' separate components.
MappedDosPath MapDosPath(const std::string& dosPath, const EnvLookup& env);

bool HasWildcard(const std::string& name);

// The name a DOS name stands for: a trailing dot only says "no extension".
std::string WithoutTrailingDots(const std::string& name);

// The case DOS ignores, folded away: a-z as A-Z, every other byte as it is. The
// locale's toupper would fold high bytes in an 8-bit locale, and a pattern would
// then match names that no look-up of the same name finds.
char FoldDosChar(char c);
std::string FoldDosName(std::string name);

// Names that DOS takes for one: equal but for the case of a-z.
bool SameDosName(const std::string& a, const std::string& b);

// A-Z as a-z, every other byte as it is.
std::string LowerDosName(std::string name);

// Which of several names on disk that DOS takes for the name asked wins: the name
// as given, then its upper case, then its lower case, then any other in byte
// order. The first three can each be tried with one look at the exact name, so
// a board named in one case is found without a directory listing, and the
// answer never depends on the order in which a directory lists its names.
// True when a wins over b.
bool DosCaseBefore(const std::string& asked, const std::string& a, const std::string& b);

// A DOS name match, ignoring case: the pattern and the name are each split at
// their last dot into name and extension, and each part is matched on its own;
// '*' matches any run of characters and '?' one character (or none at the end of
// a part). A pattern without a dot, or ending in one, matches names without an
// extension only.
bool DosNameMatches(const std::string& pattern, const std::string& name);

}  // namespace tovrix
