#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "session/ColourSettingsFile.h"
#include "visit/ProgramEnd.h"

namespace tovrix {
namespace {

bool operator==(const ColourSettings& a, const ColourSettings& b) {
  return a.CURSOR == b.CURSOR && a.MEMBER == b.MEMBER && a.NON_MEMBER == b.NON_MEMBER &&
         a.MARKED == b.MARKED && a.CURSOR_MEMBER == b.CURSOR_MEMBER &&
         a.CURSOR_NON_MEMBER == b.CURSOR_NON_MEMBER && a.ENTER_FLASH == b.ENTER_FLASH &&
         a.ENTER_SCROLL == b.ENTER_SCROLL && a.ERROR_FADING == b.ERROR_FADING &&
         a.ERROR_COLOR == b.ERROR_COLOR;
}

std::string Describe(const ColourSettings& s) {
  return std::to_string(s.CURSOR) + " " + std::to_string(s.MEMBER) + " " + std::to_string(s.NON_MEMBER) +
         " " + std::to_string(s.MARKED) + " " + std::to_string(s.CURSOR_MEMBER) + " " +
         std::to_string(s.CURSOR_NON_MEMBER) + " " + std::to_string(s.ENTER_FLASH) + " " +
         std::to_string(s.ENTER_SCROLL) + " " + std::to_string(s.ERROR_FADING) + " " +
         std::to_string(s.ERROR_COLOR);
}

constexpr const char* kProgram = "/opt/tovrix/bin/tovrix";
constexpr const char* kCfg = "/opt/tovrix/bin/TX.CFG";

TEST(ColourSettingsTest, ProgramDirectoryKeepsItsSeparator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/tovrix/bin/tovrix", "/opt/tovrix/bin/"},
      {"C:\\DOORS\\TX\\TOVRIX.EXE", "C:\\DOORS\\TX\\"},
      {"./tovrix", "./"},
      {"tovrix", ""},
  };
  FakeWorld w;
  for (const auto& [path, dir] : cases) {
    w.ctx.programPath = path;
    EXPECT_EQ(ProgramDirectory(w.ctx), dir) << path;
  }
}

TEST(ColourSettingsTest, NoFileKeepsDefaults) {
  FakeWorld w;
  w.ctx.programPath = kProgram;
  w.files.Put("/elsewhere/TX.CFG", "CURSOR=2\r\n");
  LoadColourSettings(w.ctx);
  const ColourSettings s = w.ctx.colours;
  const std::vector<uint8_t> got = {s.CURSOR,        s.MEMBER,         s.NON_MEMBER,  s.MARKED,
                                    s.CURSOR_MEMBER, s.CURSOR_NON_MEMBER, s.ENTER_FLASH, s.ENTER_SCROLL,
                                    s.ERROR_FADING,  s.ERROR_COLOR};
  EXPECT_EQ(got, (std::vector<uint8_t>{15, 13, 5, 1, 14, 3, 1, 1, 1, 3}));
}

TEST(ColourSettingsTest, FileWithoutDirectoryIsReadFromCurrentDirectory) {
  FakeWorld w;
  w.ctx.programPath = "tovrix";
  w.files.Put("TX.CFG", "MEMBER=2\r\n");
  LoadColourSettings(w.ctx);
  EXPECT_EQ(w.ctx.colours.Member, 2);
}

TEST(ColourSettingsTest, Lines) {
  using Change = std::function<void(ColourSettings&)>;
  struct Case {
    const char* what;
    std::string file;
    Change change;  // applied to the defaults; null = defaults
  };
  const std::string twenty(20, ' ');
  const std::vector<Case> cases = {
      {"lower-case key", "cursor=12\r\n", [](ColourSettings& s) { s.CURSOR = 12; }},
      {"upper-case key", "CURSOR=12\r\n", [](ColourSettings& s) { s.CURSOR = 12; }},
      {"hexadecimal", "CURSOR=$C\r\n", [](ColourSettings& s) { s.CURSOR = 12; }},
      {"leading blank in the value", "CURSOR= 5\r\n", [](ColourSettings& s) { s.CURSOR = 5; }},
      {"16 is out of range", "CURSOR=16\r\n", nullptr},
      {"-1 is out of range", "CURSOR=-1\r\n", nullptr},
      {"blank in the key", "CURSOR = 12\r\n", nullptr},
      {"text after the number", "CURSOR=12 ; dark\r\n", nullptr},
      {"digit past the 30th character", "ERROR_COLOR=" + twenty + "4\r\n", nullptr},
      {"digit at the 30th character, rest passed over",
       "NON_MEMBER=" + std::string(18, ' ') + "7garbage\r\n",
       [](ColourSettings& s) { s.NON_MEMBER = 7; }},
      {"comment", ";MEMBER=2\r\n", nullptr},
      {"repeat: last valid wins", "MEMBER=2\r\nMEMBER=9\r\nMEMBER=99\r\n",
       [](ColourSettings& s) { s.MEMBER = 9; }},
      {"switches and a bright background", "ENTER_FLASH=0\r\nERROR_FADING=7\r\nMARKED=12\r\n",
       [](ColourSettings& s) {
         s.ENTER_FLASH = 0;
         s.ERROR_FADING = 7;
         s.MARKED = 12;
       }},
      {"every key", "CURSOR=0\r\nMEMBER=1\r\nNON_MEMBER=2\r\nMARKED=3\r\nCURSOR_MEMBER=4\r\n"
                    "CURSOR_NON_MEMBER=5\r\nENTER_FLASH=6\r\nENTER_SCROLL=7\r\nERROR_FADING=8\r\n"
                    "ERROR_COLOR=9\r\n",
       [](ColourSettings& s) {
         s = ColourSettings{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
       }},
      {"unknown keys, blank lines, bare values", "\r\n\r\nFOO=3\r\n=4\r\n5\r\nCURSOR_MEMBER=0\r\n",
       [](ColourSettings& s) { s.CURSOR_MEMBER = 0; }},
      {"nothing read after Ctrl-Z", "CURSOR=4\r\n\x1aMEMBER=2\r\n", [](ColourSettings& s) { s.CURSOR = 4; }},
      {"Ctrl-Z ends an unfinished line", "CURSOR=4\x1a\r\nMEMBER=2\r\n",
       [](ColourSettings& s) { s.CURSOR = 4; }},
      {"CR alone ends a line, last line without end", "CURSOR=4\rMEMBER=2",
       [](ColourSettings& s) {
         s.CURSOR = 4;
         s.MEMBER = 2;
       }},
      {"LF-only file is one line", "CURSOR=4\nMEMBER=2\n", nullptr},
      {"LF-only single setting has LF in its value", "CURSOR=4\n", nullptr},
      {"LF without CR before it stays in the next line", "CURSOR=4\r\n\nMEMBER=2\r\n",
       [](ColourSettings& s) { s.CURSOR = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    w.ctx.programPath = kProgram;
    w.files.Put(kCfg, c.file);
    LoadColourSettings(w.ctx);
    ColourSettings expected;
    if (c.change) c.change(expected);
    EXPECT_TRUE(w.ctx.colours == expected) << Describe(w.ctx.colours) << " vs " << Describe(expected);
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }
}

TEST(ColourSettingsTest, LineEndSplitAcrossReadsIsOneLineEnd) {
  // A file far longer than one read, with CR and LF falling in different reads.
  std::string file;
  for (int i = 0; i < 40; ++i) file += ";" + std::string(300, 'x') + "\r\n";
  // Every offset up to 1024 puts the CR at the last byte of some read size.
  for (size_t pad = 0; pad < 1024; ++pad) {
    SCOPED_TRACE(pad);
    const std::string body = file + std::string(pad, ';') + "\r\nMEMBER=6\r\n;" + std::string(5000, 'x');
    FakeWorld w;
    w.ctx.line.LocalMode = true;  // between reads the line is looked at
    w.ctx.programPath = kProgram;
    w.files.Put(kCfg, body);
    LoadColourSettings(w.ctx);
    EXPECT_EQ(w.ctx.colours.Member, 6);
  }
}

// A settings file of two gigabytes on a slow disk: a hang-up request, or the
// caller's carrier going, ends the reading within one read.
TEST(ColourSettingsTest, AHugeFileDoesNotOutlastTheCallerOrAHangUp) {
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "carrier lost" : "hang-up request");
    FakeWorld w;
    w.ctx.programPath = kProgram;
    if (remote) {
      w.GoRemote();
    } else {
      w.ctx.line.LocalMode = true;
    }
    w.files.PutVirtual(kCfg, kMaxFileSize, ";" + std::string(60, 'x') + "\r\n");
    w.files.readMs = 1;
    const uint64_t at = w.clock.nowMs + 300;
    if (remote) {
      w.port.carrierDropAtMs = at;
    } else {
      w.clock.hangUpAtMs = at;
    }
    w.clock.limitMs = at + 5000;
    try {
      LoadColourSettings(w.ctx);
      ADD_FAILURE() << "read to the end";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_LE(w.clock.nowMs, at + 1);
    EXPECT_NE(w.screen().RowText(2).find("CARRIER LOST!"), std::string::npos);
  }
}

TEST(ColourSettingsTest, ReadFailureAfterOpeningIsFatal) {
  FakeWorld w;
  w.ctx.programPath = kProgram;
  w.files.Put(kCfg, "CURSOR=2\r\n");
  w.files.readErrno = EIO;
  try {
    LoadColourSettings(w.ctx);
    FAIL() << "expected the program to end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, EIO);
  }
}

}  // namespace
}  // namespace tovrix
