#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "hostdata/InfoFiles.h"
#include "browser/InfoPager.h"
#include "browser/InfoPager.h"
#include "tests/support/FakeWorld.h"
#include "visit/ProgramEnd.h"

namespace tovrix {
namespace {

constexpr const char* kInfo = "C:\\INFO";
constexpr const char* kAlt = "D:\\ALT";
const std::string kBlanker = "\r" + std::string(22, ' ') + "\r";

// An information-file world: both directories set, a quiet Enter wait (only the
// paging's own bytes are sent), and a time limit so a missing Enter fails, not hangs.
void Prepare(FakeWorld& w) {
  w.ctx.host.SetInfoDir(kInfo);
  w.ctx.host.SetAltInfoDir(kAlt);
  w.ctx.colours.EnterScroll = 2;
  w.clock.limitMs = w.clock.nowMs + 10 * 60 * 1000;
}

// Shows BL5C0 with the caller on the line, answering every Enter wait; returns what
// the caller got between the page breaks, one string per page.
std::vector<std::string> ShowPaged(FakeWorld& w, const std::string& text, uint8_t pageLength,
                                   int enters) {
  Prepare(w);
  w.GoRemote();
  w.ctx.display.PageLength = pageLength;
  w.files.Put(std::string(kInfo) + "\\BL5C0", text);
  w.keyboard.Type(std::string(static_cast<size_t>(enters), '\r'));
  EXPECT_TRUE(ShowInfoFile(w.ctx, "BL5C0"));
  EXPECT_EQ(w.keyboard.Pending(), 0u) << "fewer Enter waits than expected";
  EXPECT_EQ(w.files.OpenHandles(), 0);
  std::string sent = w.port.Sent();
  const std::string clear = "\x1b[2J\x1b[1;1H";
  EXPECT_EQ(sent.compare(0, clear.size(), clear), 0) << "screen not cleared first";
  sent.erase(0, clear.size());
  std::vector<std::string> pages;
  size_t from = 0;
  for (;;) {
    const size_t at = sent.find(kBlanker, from);
    std::string page = sent.substr(from, at == std::string::npos ? std::string::npos : at - from);
    // Whatever follows a page's last line end is the Enter prompt.
    const size_t end = page.rfind("\n\r");
    pages.push_back(end == std::string::npos ? std::string() : page.substr(0, end + 2));
    if (at == std::string::npos) break;
    from = at + kBlanker.size();
  }
  return pages;
}

class InfoFilesTest : public ::testing::Test {
 protected:
  InfoFilesTest() { Prepare(w); }
  FakeWorld w;
  Context& ctx = w.ctx;
};

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "Line " + std::to_string(i) + "\r\n";
  return out;
}
std::string Sent(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "Line " + std::to_string(i) + "\n\r";
  return out;
}

TEST_F(InfoFilesTest, SearchOrder) {
  struct Case {
    const char* what;
    bool colour;
    uint8_t letter;
    std::vector<std::string> present;
    std::string expected;
  };
  const std::string i = std::string(kInfo) + "\\";
  const std::string a = std::string(kAlt) + "\\";
  const std::vector<Case> cases = {
      {"colour, letter: only the alternative letter file",
       true,
       'E',
       {a + "BL5C0.E"},
       a + "BL5C0.E"},
      {"colour, letter: GR+letter anywhere beats the letter",
       true,
       'E',
       {i + "BL5C0.E", a + "BL5C0.GRE"},
       a + "BL5C0.GRE"},
      {"colour, letter: first directory wins",
       true,
       'E',
       {i + "BL5C0.GRE", a + "BL5C0.GRE"},
       i + "BL5C0.GRE"},
      {"colour, letter: GR alone is never tried", true, 'E', {i + "BL5C0.GR"}, ""},
      {"colour, letter: down to no extension", true, 'E', {a + "BL5C0"}, a + "BL5C0."},
      {"colour, no letter: GR first in both",
       true,
       0,
       {i + "BL5C0", a + "BL5C0.GR"},
       a + "BL5C0.GR"},
      {"colour, space letter is none", true, ' ', {i + "BL5C0.GR", a + "BL5C0.GR"}, i + "BL5C0.GR"},
      {"colour, no letter: letter files ignored", true, 0, {i + "BL5C0.E"}, ""},
      {"no colour, letter: GR variants ignored",
       false,
       'E',
       {i + "BL5C0.GRE", a + "BL5C0.E"},
       a + "BL5C0.E"},
      {"no colour, letter: no extension", false, 'E', {i + "BL5C0"}, i + "BL5C0."},
      {"no colour, no letter: trailing dot", false, 0, {i + "BL5C0", a + "BL5C0"}, i + "BL5C0."},
      {"no colour, space letter: GR ignored",
       false,
       ' ',
       {i + "BL5C0.GR", a + "BL5C0"},
       a + "BL5C0."},
      {"nothing present", true, 'E', {i + "BL6C0.GRE", i + "BL5C01"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld fresh;
    fresh.ctx.host = ctx.host;
    fresh.ctx.display.AnsiOn = c.colour;
    fresh.ctx.user.SetVariantLetter(c.letter);
    for (const std::string& p : c.present) fresh.files.Put(p, "");  // empty files count
    EXPECT_EQ(FindInfoFile(fresh.ctx, "BL5C0"), c.expected);
    if (c.expected.empty()) {
      // Nothing found: nothing shown.
      EXPECT_FALSE(ShowInfoFile(fresh.ctx, "BL5C0"));
      EXPECT_EQ(fresh.port.Sent(), "");
      EXPECT_EQ(fresh.screen().RowTrimmed(1), "");
    }
  }
}

// A 75-character directory: the path cut to 79 characters ends in "BL5", which
// is another file, not conference 5's.
TEST_F(InfoFilesTest, LongPathsAreSearchedAndOpenedWhole) {
  const std::string dir = "C:\\" + std::string(72, 'D');
  ASSERT_EQ(dir.size(), 75u);
  const std::string path = dir + "\\BL5C0.";
  const std::string cut = path.substr(0, 79);
  ASSERT_EQ(cut, dir + "\\BL5");
  ctx.host.SetInfoDir(dir);
  ctx.line.LocalMode = true;
  ctx.display.PageLength = 24;
  w.files.Put(cut, "Another file\r\n");
  EXPECT_EQ(FindInfoFile(ctx, "BL5C0"), "");
  EXPECT_FALSE(ShowInfoFile(ctx, "BL5C0"));

  w.files.Put(dir + "\\BL5C0", "Conference five\r\n");
  EXPECT_EQ(FindInfoFile(ctx, "BL5C0"), path);
  w.keyboard.Type("\r");
  EXPECT_TRUE(ShowInfoFile(ctx, "BL5C0"));
  EXPECT_EQ(w.screen().RowTrimmed(1), "Conference five");
  EXPECT_EQ(w.files.opened, std::vector<std::string>{path});
}

// A directory named with wildcards, longer than the names messages show: it is
// used whole, matches no directory, and the search gives way to the other one at
// once (a cut path once made its tail the name searched for, and that search took
// exponential time).
TEST_F(InfoFilesTest, ADirectoryOfWildcardsIsSearchedAtOnce) {
  std::string stars = "C:\\";
  while (stars.size() < 90) stars += "*Q";
  ctx.host.SetInfoDir(stars);
  // A name with many of the letter, but fewer than the pattern asks for.
  w.files.Put("C:\\" + std::string(30, 'Q'), "");
  w.files.Put(std::string(kInfo) + "\\BL5C0.", "");
  w.files.Put(std::string(kAlt) + "\\BL5C0.", "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FindInfoFile(ctx, "BL5C0"), std::string(kAlt) + "\\BL5C0.");
  // Microseconds now; the backtracking search took seconds on this very case.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(InfoFilesTest, Paging) {
  struct Case {
    const char* what;
    uint8_t pageLength;
    int lines;
    std::vector<std::pair<int, int>> pages;  // first and last line of every page
  };
  const std::vector<Case> cases = {
      {"50 lines by 23, then the end", 24, 50, {{1, 23}, {24, 46}, {47, 50}}},
      {"46 lines: the end waits after a page wait", 24, 46, {{1, 23}, {24, 46}, {47, 46}}},
      {"empty file: only the closing wait", 24, 0, {{1, 0}}},
      {"page length 2: one line a page", 2, 3, {{1, 1}, {2, 2}, {3, 3}, {4, 3}}},
      {"page length 0 never pauses", 0, 300, {{1, 300}}},
      {"page length 1 pauses when the byte counter wraps", 1, 300, {{1, 256}, {257, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld fresh;
    const std::vector<std::string> pages =
        ShowPaged(fresh, Lines(1, c.lines), c.pageLength, static_cast<int>(c.pages.size()));
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(pages[p], Sent(c.pages[p].first, c.pages[p].second)) << "page " << p;
    }
  }
}

TEST_F(InfoFilesTest, TextEndsAtCtrlZAndLongLinesAreCut) {
  const std::string longLine = std::string(255, 'a') + std::string(45, 'b');
  const std::string text = "First\r\n" + longLine + "\r\nIn\nside\r\rLast\x1aHidden\r\nMore\r\n";
  const std::vector<std::string> pages = ShowPaged(w, text, 24, 1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], "First\n\r" + std::string(255, 'a') + "\n\rIn\nside\n\r\n\rLast\n\r");
}

TEST_F(InfoFilesTest, LocalCopyGoesToTheConsoleWithCrLf) {
  ctx.line.LocalMode = true;
  ctx.display.PageLength = 24;
  w.files.Put(std::string(kInfo) + "\\BL5C0",
              "One\r\nTwo\r\n" + std::string(85, 'x') + "\r\n\x1b[1mBold");
  w.keyboard.Type("\r");
  EXPECT_TRUE(ShowInfoFile(ctx, "BL5C0"));
  EXPECT_EQ(w.screen().RowTrimmed(1), "One");
  EXPECT_EQ(w.screen().RowTrimmed(2), "Two");
  EXPECT_EQ(w.screen().RowTrimmed(3), std::string(80, 'x'));
  EXPECT_EQ(w.screen().RowTrimmed(4), "xxxxx");
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.keyboard.Pending(), 0u);
}

// Files of two gigabytes on a slow disk: one endless line (kept to 255 characters,
// the rest skipped) or endless short lines that never pause. The caller hanging up,
// or the host asking the visit to end, stops the reading within one read.
TEST_F(InfoFilesTest, AHugeFileDoesNotOutlastTheCallerOrAHangUp) {
  struct Case {
    const char* what;
    std::string pattern;
    bool remote;
    bool carrierDrops;  // else a hang-up request
  };
  const std::vector<Case> cases = {
      {"one line, hang-up request, local", "x", false, false},
      {"one line, hang-up request, remote", "x", true, false},
      {"one line, carrier lost", "x", true, true},
      {"short lines, hang-up request, local", "A short line\r\n", false, false},
      {"short lines, carrier lost", "A short line\r\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld fresh;
    Prepare(fresh);
    if (c.remote) {
      fresh.GoRemote();
    } else {
      fresh.ctx.line.LocalMode = true;
    }
    fresh.ctx.display.PageLength = 0;  // never pauses
    fresh.files.PutVirtual(std::string(kInfo) + "\\BL5C0", kMaxFileSize, c.pattern);
    fresh.files.readMs = 10;
    const uint64_t at = fresh.clock.nowMs + 500;
    if (c.carrierDrops) {
      fresh.port.carrierDropAtMs = at;
    } else {
      fresh.clock.hangUpAtMs = at;
    }
    fresh.clock.limitMs = at + 5000;
    try {
      ShowInfoFile(fresh.ctx, "BL5C0");
      ADD_FAILURE() << "read to the end";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_LE(fresh.clock.nowMs, at + fresh.files.readMs);
    EXPECT_LE(fresh.files.bytesRead, 51u * 4096u);
    bool lost = false;
    for (int row = 1; row <= 25; ++row)
      lost = lost || fresh.screen().RowText(row) == "CARRIER LOST!" + std::string(67, ' ');
    EXPECT_TRUE(lost);
  }
}

TEST_F(InfoFilesTest, UnreadableFileIsFatal) {
  w.files.Put(std::string(kInfo) + "\\BL5C0", "text\r\n");
  w.files.readErrno = EIO;
  try {
    ShowInfoFile(ctx, "BL5C0");
    FAIL() << "expected the program to end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, EIO);
  }
}

TEST_F(InfoFilesTest, FileFoundButRefusedIsFatalWithTheSystemsNumber) {
  w.files.Put(std::string(kInfo) + "\\BL5C0", "text\r\n");
  w.files.openTextErrno = EACCES;
  try {
    ShowInfoFile(ctx, "BL5C0");
    FAIL() << "expected the program to end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, EACCES);
  }
  EXPECT_EQ(w.screen().RowTrimmed(1),
            "Fatal error 13 in open of C:\\INFO\\BL5C0.: Permission denied");
  EXPECT_EQ(
      w.log.events,
      (std::vector<std::string>{
          "file: C:\\INFO\\BL5C0. -> C:/INFO/BL5C0: not opened: Permission denied",
          "end: fatal error, exit code 13: open of C:\\INFO\\BL5C0.: errno 13 (Permission denied)"}));
}

}  // namespace
}  // namespace tovrix
