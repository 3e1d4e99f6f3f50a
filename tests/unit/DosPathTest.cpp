#include "platform/DosPath.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tovrix {
namespace {

// The map is moved into the function it returns, so the pointers it hands out stay good as long as
// that function object lives. An unset name gives nullptr, as getenv does.
EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

// A drive letter without a backslash and a path that starts with a backslash both count from the
// root of the drive, C when none is named; a leading forward slash means a Linux path. Doubled
// separators leave no empty name.
TEST(DosPathMap, MapsDrivesSeparatorsAndStarts) {
  // D keeps its trailing slash in the result: the root comes back as set.
  const EnvLookup env = EnvOf({{"TOVRIX_DRIVE_C", "/srv/bbs/c"}, {"TOVRIX_DRIVE_D", "/mnt/d/"}});
  struct Case {
    std::string dos, root;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"C:\\VORN\\USERS.DAT", "/srv/bbs/c", {"VORN", "USERS.DAT"}},
      {"c:\\vorn\\users.dat", "/srv/bbs/c", {"vorn", "users.dat"}},
      {"C:/VORN/USERS.DAT", "/srv/bbs/c", {"VORN", "USERS.DAT"}},
      {"C:VORN\\X", "/srv/bbs/c", {"VORN", "X"}},
      {"D:\\MSGS\\\\MINDEX.01", "/mnt/d/", {"MSGS", "MINDEX.01"}},
      {"E:\\NODE1\\TX.CFG", "/", {"NODE1", "TX.CFG"}},  // no variable: the Linux root
      {"\\VORN\\CONFIG.DAT", "/srv/bbs/c", {"VORN", "CONFIG.DAT"}},
      {"/srv/bbs/C1/CONFIG.DAT", "/", {"srv", "bbs", "C1", "CONFIG.DAT"}},
      {"VORN\\BL5C0.", ".", {"VORN", "BL5C0."}},
      {"..\\host/USERS.DAT", ".", {"..", "host", "USERS.DAT"}},
      {"", ".", {}},
  };
  for (const Case& c : cases) {
    const MappedDosPath m = MapDosPath(c.dos, env);
    EXPECT_EQ(m.root, c.root) << c.dos;
    EXPECT_EQ(m.components, c.parts) << c.dos;
  }
}

TEST(DosPathMatch, MatchesAsDosDoesIgnoringCase) {
  struct Case {
    std::string pattern, name;
    bool match;
  };
  const std::vector<Case> cases = {
      {"USERS.DAT", "users.dat", true},
      {"USERS.DAT", "USERS.DA", false},
      {"BL5C0.", "BL5C0", true},
      {"BL5C0.", "BL5C0.GR", false},
      {"BL5C0", "BL5C0.GR", false},
      {"*.DAT", "Users.Dat", true},
      {"*.DAT", "USERS.DATA", false},
      {"*.*", "README", true},
      {"*.*", "a.tar.gz", true},
      {"*", "README", true},
      {"*", "USERS.DAT", false},  // DOS: no extension asked for
      {"MINDEX.??", "MINDEX.01", true},
      {"MINDEX.??", "MINDEX.1", true},  // '?' also matches the end of a part
      {"MINDEX.??", "MINDEX.123", false},
      {"BL?C0GR", "BL5C0GR", true},
      {"BL?C0GR", "BLC0GR", false},
      {"B*GR", "BL12C0GR", true},
      {"B*GR", "BL12C0GX", false},
      {"CAF\xC9.TXT", "caf\xC9.txt", true},  // only a-z fold, as the look-up does
      {"CAF\xC9.TXT", "CAF\xE9.TXT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// Of two names on disk that both stand for the name asked, which one wins.
TEST(DosPathMatch, CaseVariantsWinInOneOrder) {
  struct Case {
    std::string asked, a, b;
    bool aFirst;
  };
  const std::vector<Case> cases = {
      {"Mindex.05", "Mindex.05", "MINDEX.05", true},   // as given, before its upper case
      {"mindex.05", "MINDEX.05", "mindex.05", false},  // the name as given wins from either side
      {"mindex.05", "mindex.05", "MINDEX.05", true},
      {"Mindex.05", "MINDEX.05", "mindex.05", true},  // upper, then lower case
      {"Mindex.05", "mindex.05", "MIndex.05", true},  // lower case before any other
      {"MINDEX.05", "MIndex.05", "Mindex.05", true},  // the others in byte order
      {"MINDEX.05", "Mindex.05", "MIndex.05", false},
      {"Caf\xC9", "CAF\xC9", "caf\xC9", true},  // only a-z change case
      {"Caf\xE9", "caf\xE9", "cAF\xE9", true},
      {"X", "X", "X", false},  // a name does not win over itself
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosCaseBefore(c.asked, c.a, c.b), c.aFirst)
        << c.asked << ": " << c.a << " vs " << c.b;
}

// Many '*'s against a long name: each answer at once, and the same as a plain
// reading of the rules gives.
TEST(DosPathMatch, ManyStarsAgainstLongNames) {
  // Forty "*a" pairs need at least forty letters, so 39 fail and 40 match. Against 240 letters,
  // trying every way to share them out among the stars would take far too long.
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  const std::string as(240, 'a');
  struct Case {
    std::string pattern, name;
    bool match;
  };
  const std::vector<Case> cases = {
      {stars + "*B", as + "b", true},
      {stars + "*B", as, false},
      {stars, as, true},
      {stars, std::string(39, 'a'), false},
      {stars + "*", std::string(40, 'A'), true},
      {stars + "??", as.substr(0, 41), true},  // one '?' for the last letter, one for the end
      {stars + ".*", as + ".txt", true},
      {stars + ".T*T", as + ".txx", false},
      {"*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?x", as, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(DosPathMatch, SpotsWildcards) {
  EXPECT_TRUE(HasWildcard("BL5C0?"));
  EXPECT_TRUE(HasWildcard("*.GR"));
  // A trailing dot stands for "no extension" and does not count as a wildcard.
  EXPECT_FALSE(HasWildcard("BL5C0GR."));
}

}  // namespace
}  // namespace tovrix
