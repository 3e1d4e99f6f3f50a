/*
 * Checks how TX.CFG, found next to the program, changes the default colours. LoadColourSettings
 * takes the directory from programPath and writes into the context's colours, so a test must set
 * the path and put the file in place before calling it. The tables pin down the line format,
 * including odd line ends, Ctrl-Z and values out of range, by comparing the whole result with the
 * defaults plus the expected change. The later tests cover reading itself: line ends split between
 * reads, a caller who goes away midway, and a disk error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "session/ColourSettingsFile.h"
#include "visit/ProgramEnd.h"

namespace tovrix {
namespace {

// Compares all ten settings. A setting added later must be added here and in Describe as well, or
// a wrong value in it would go unnoticed.
bool operator==(const ColourSettings& a, const ColourSettings& b) {
  return a.Cursor == b.Cursor && a.Member == b.Member && a.NonMember == b.NonMember &&
         a.Marked == b.Marked && a.CursorMember == b.CursorMember &&
         a.CursorNonMember == b.CursorNonMember && a.EnterFlash == b.EnterFlash &&
         a.EnterScroll == b.EnterScroll && a.ErrorFading == b.ErrorFading &&
         a.ErrorColor == b.ErrorColor;
}

// The settings are bytes, which a stream would print as characters, so they are turned into
// numbers first.
std::string Describe(const ColourSettings& s) {
  return std::to_string(s.Cursor) + " " + std::to_string(s.Member) + " " +
         std::to_string(s.NonMember) + " " + std::to_string(s.Marked) + " " +
         std::to_string(s.CursorMember) + " " + std::to_string(s.CursorNonMember) + " " +
         std::to_string(s.EnterFlash) + " " + std::to_string(s.EnterScroll) + " " +
         std::to_string(s.ErrorFading) + " " + std::to_string(s.ErrorColor);
}

constexpr const char* kProgram = "/opt/tovrix/bin/tovrix";
// Has to name the directory of kProgram, or the tests would silently run on defaults.
constexpr const char* kCfg = "/opt/tovrix/bin/TX.CFG";

// Both kinds of slash count as separators. The separator stays on the result, so a file name can
// be appended directly, and a bare program name gives an empty string and with it the current
// directory.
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
  // A settings file in some other directory, which must not be picked up: CURSOR would then be 2
  // and not 15.
  w.files.Put("/elsewhere/TX.CFG", "CURSOR=2\r\n");
  LoadColourSettings(w.ctx);
  const ColourSettings s = w.ctx.colours;
  const std::vector<uint8_t> got = {s.Cursor,       s.Member,          s.NonMember,  s.Marked,
                                    s.CursorMember, s.CursorNonMember, s.EnterFlash, s.EnterScroll,
                                    s.ErrorFading,  s.ErrorColor};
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
  // Pads a value past the 30-character limit of a line: "ERROR_COLOR=" is 12 characters, and with
  // 20 blanks the digit is the 33rd, so it is not seen. "NON_MEMBER=" is 11, and with 18 blanks
  // its digit is the 30th and still counts, while the text after it is cut off.
  const std::string twenty(20, ' ');
  // A line that is refused leaves its setting as it was, at the default or at the value of an
  // earlier valid line: after 2, 9 and 99, MEMBER is 9. Colours and switches share the range 0 to
  // 15. LF alone does not end a line, so in an LF-only file everything after "CURSOR=4" belongs to
  // its value and spoils the number.
  const std::vector<Case> cases = {
      {"lower-case key", "cursor=12\r\n", [](ColourSettings& s) { s.Cursor = 12; }},
      {"upper-case key", "CURSOR=12\r\n", [](ColourSettings& s) { s.Cursor = 12; }},
      {"hexadecimal", "CURSOR=$C\r\n", [](ColourSettings& s) { s.Cursor = 12; }},
      {"leading blank in the value", "CURSOR= 5\r\n", [](ColourSettings& s) { s.Cursor = 5; }},
      {"16 is out of range", "CURSOR=16\r\n", nullptr},
      {"-1 is out of range", "CURSOR=-1\r\n", nullptr},
      {"blank in the key", "CURSOR = 12\r\n", nullptr},
      {"text after the number", "CURSOR=12 ; dark\r\n", nullptr},
      {"digit past the 30th character", "ERROR_COLOR=" + twenty + "4\r\n", nullptr},
      {"digit at the 30th character, rest passed over",
       "NON_MEMBER=" + std::string(18, ' ') + "7garbage\r\n",
       [](ColourSettings& s) { s.NonMember = 7; }},
      {"comment", ";MEMBER=2\r\n", nullptr},
      {"repeat: last valid wins", "MEMBER=2\r\nMEMBER=9\r\nMEMBER=99\r\n",
       [](ColourSettings& s) { s.Member = 9; }},
      {"switches and a bright background", "ENTER_FLASH=0\r\nERROR_FADING=7\r\nMARKED=12\r\n",
       [](ColourSettings& s) {
         s.EnterFlash = 0;
         s.ErrorFading = 7;
         s.Marked = 12;
       }},
      {"every key",
       "CURSOR=0\r\nMEMBER=1\r\nNON_MEMBER=2\r\nMARKED=3\r\nCURSOR_MEMBER=4\r\n"
       "CURSOR_NON_MEMBER=5\r\nENTER_FLASH=6\r\nENTER_SCROLL=7\r\nERROR_FADING=8\r\n"
       "ERROR_COLOR=9\r\n",
       [](ColourSettings& s) { s = ColourSettings{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }},
      {"unknown keys, blank lines, bare values", "\r\n\r\nFOO=3\r\n=4\r\n5\r\nCURSOR_MEMBER=0\r\n",
       [](ColourSettings& s) { s.CursorMember = 0; }},
      {"nothing read after Ctrl-Z", "CURSOR=4\r\n\x1aMEMBER=2\r\n",
       [](ColourSettings& s) { s.Cursor = 4; }},
      {"Ctrl-Z ends an unfinished line", "CURSOR=4\x1a\r\nMEMBER=2\r\n",
       [](ColourSettings& s) { s.Cursor = 4; }},
      {"CR alone ends a line, last line without end", "CURSOR=4\rMEMBER=2",
       [](ColourSettings& s) {
         s.Cursor = 4;
         s.Member = 2;
       }},
      {"LF-only file is one line", "CURSOR=4\nMEMBER=2\n", nullptr},
      {"LF-only single setting has LF in its value", "CURSOR=4\n", nullptr},
      {"LF without CR before it stays in the next line", "CURSOR=4\r\n\nMEMBER=2\r\n",
       [](ColourSettings& s) { s.Cursor = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    w.ctx.programPath = kProgram;
    w.files.Put(kCfg, c.file);
    LoadColourSettings(w.ctx);
    // Starts from the defaults, so a line that also disturbs some other setting makes the
    // comparison fail.
    ColourSettings expected;
    if (c.change) c.change(expected);
    EXPECT_TRUE(w.ctx.colours == expected)
        << Describe(w.ctx.colours) << " vs " << Describe(expected);
    // The file must be closed on each way out, also when Ctrl-Z ends the reading early.
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }
}

TEST(ColourSettingsTest, LineEndSplitAcrossReadsIsOneLineEnd) {
  // A file far longer than one read, with CR and LF falling in different reads.
  std::string file;
  // Comment lines of 303 bytes each, 12120 in all, which change no setting.
  for (int i = 0; i < 40; ++i) file += ";" + std::string(300, 'x') + "\r\n";
  // Every offset up to 1024 puts the CR at the last byte of some read size.
  for (size_t pad = 0; pad < 1024; ++pad) {
    SCOPED_TRACE(pad);
    // If the LF after a split CR were taken as text, the key would become LF plus "MEMBER", which
    // is unknown, and Member would stay at 13. The long tail keeps MEMBER away from the end of the
    // file.
    const std::string body =
        file + std::string(pad, ';') + "\r\nMEMBER=6\r\n;" + std::string(5000, 'x');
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
  // Both ways of losing the caller must end alike: exit code 0 and the same message on the screen.
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "carrier lost" : "hang-up request");
    FakeWorld w;
    w.ctx.programPath = kProgram;
    if (remote) {
      w.GoRemote();
    } else {
      w.ctx.line.LocalMode = true;
    }
    // Holds nothing but comment lines, so no setting plays a part and only the length matters.
    w.files.PutVirtual(kCfg, kMaxFileSize, ";" + std::string(60, 'x') + "\r\n");
    w.files.readMs = 1;
    // At 1 ms a read, 300 ms lets many reads go by first, so the loss falls in the middle of the
    // file and not before it.
    const uint64_t at = w.clock.nowMs + 300;
    if (remote) {
      w.port.carrierDropAtMs = at;
    } else {
      w.clock.hangUpAtMs = at;
    }
    w.clock.limitMs = at + 5000;
    try {
      LoadColourSettings(w.ctx);
      // Does not leave the test, unlike FAIL, so the checks on time and screen still run.
      ADD_FAILURE() << "read to the end";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    // Allows for the one read that may be under way when the caller goes.
    EXPECT_LE(w.clock.nowMs, at + 1);
    EXPECT_NE(w.screen().RowText(2).find("CARRIER LOST!"), std::string::npos);
  }
}

// A missing file is normal and keeps the defaults, but one that opens and then cannot be read ends
// the program, with the system's error number as its exit code.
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
