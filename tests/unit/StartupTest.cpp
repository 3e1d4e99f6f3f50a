/*
 * These tests start the whole program on simulated files, screen, keyboard and serial port, and
 * check what a start leaves behind: exit code, screen rows, port calls and session state. A test
 * builds a fresh StartupWorld, adjusts its board, files or devices, and then calls Run, which
 * installs the files and starts the program; changes to the board made after Run would come too
 * late. Refused starts are judged by the rows below the banner and by a port that was not opened.
 * Accepted starts carry on into a session, which has to end by itself: a remote one through the
 * missing carrier, a local one through a typed Q.
 */
#include "session/Startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ProgramEnd.h"
#include "tests/support/RecordingWorld.h"
#include "tools/board/SampleBoard.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

const std::string kCfg = "C:\\BBS\\VORN.CFG";
const std::string kUsers = "C:\\BBS\\USERS.DAT";
// Five bytes of C4 on either side of the 29-character title make a banner 39 columns wide, which
// is why the banner test looks at column 39 for the last cell.
const std::string kRule(5, '\xC4');

// The program name in these rows is taken from the path StartupWorld sets, so the list only
// matches runs that keep that path.
const std::vector<std::string> kUsage = {
    "Syntax:",
    "  tovrix <cfgfile> <user#> [LOCAL]",
    "",
    "Examples:",
    "  tovrix C:\\BBS\\C1 0            -- Remote at node #1",
    "  tovrix C:\\BBS\\C1 0 LOCAL      -- Local  at node #1",
    "",
};

// The head is taken by value and extended, so shared lists such as kUsage can be passed on either
// side without being changed.
std::vector<std::string> Then(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The sample host on the fake file system, and a start of the program on it. A run
// that gets through start-up goes on into the session; a remote one without
// carrier ends there at the first carrier check, which leaves the screen as it is.
struct StartupWorld : testing::RecordingWorld {
  BoardBuilder board = MakeSampleBoard("C:\\BBS");
  // Run cuts the configuration to this many bytes, so a smaller number gives a truncated file
  // while the board itself stays whole.
  size_t cfgBytes = HostConfig::kSize;
  // Set to false when a test needs the user file missing or has put its own version in place,
  // since Run would otherwise write the full one over it.
  bool installUsers = true;

  StartupWorld() {
    ctx.programPath = "/usr/local/bin/tovrix";
    // Without carrier a remote session stops by itself; with it, the run would need a simulated
    // caller to end.
    port.carrier = false;
  }

  // An empty result compares unequal to 0, so the callers' check against 0 also fails when the
  // program gives no exit code.
  std::optional<int> Run(const std::vector<std::string>& args) {
    files.Put(kCfg, board.ConfigBytes().substr(0, cfgBytes));
    if (installUsers) files.Put(kUsers, board.UsersDat());
    for (const auto& [name, bytes] : board.files) files.Put("C:\\BBS\\" + name, bytes);
    ctx.args = args;
    return ExitCodeOf([&] { RunProgram(ctx); });
  }

  // Rows are numbered from 1 and reading stops at row 25. Asking for more than fits gives a
  // shorter list, which then fails the comparison instead of reading off the screen.
  std::vector<std::string> Rows(int from, size_t n) const {
    std::vector<std::string> out;
    for (int r = from; r < from + static_cast<int>(n) && r <= 25; ++r)
      out.push_back(screen().RowTrimmed(r));
    return out;
  }
};

// Fixes the layout the other tests count on: banner in row 1, a normal-intensity line in row 2, a
// blank row 3, and messages or usage from row 4.
TEST(StartupBanner, HighThenNormalIntensity) {
  StartupWorld w;
  EXPECT_EQ(w.Run({}), 0);
  EXPECT_EQ(w.screen().RowTrimmed(1), kRule + "> Tovrix v1.6 for VORN 10.X <" + kRule);
  EXPECT_EQ(w.screen().At(1, 1).attr, 0x0F);
  EXPECT_EQ(w.screen().At(39, 1).attr, 0x0F);
  EXPECT_FALSE(w.screen().RowTrimmed(2).empty());
  EXPECT_EQ(w.screen().At(1, 2).attr, 0x07);
  EXPECT_EQ(w.screen().RowTrimmed(3), "");
  EXPECT_EQ(w.Rows(4, kUsage.size()), kUsage);
  // Start-up shows the caller nothing.
  EXPECT_TRUE(w.port.Sent().empty());
}

TEST(StartupUsage, NameIsTheProgramFileWithoutDirectoryOrExtension) {
  // Both slash and backslash end a directory, letter case is kept, and a dot inside a directory
  // name, as in door.d, must not be taken for the start of an extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/local/bin/tovrix", "tovrix"},
      {"tovrix", "tovrix"},
      {"./build/Tovrix.bin", "Tovrix"},
      {"C:\\DOORS\\TOVRIX.EXE", "TOVRIX"},
      {"/opt/door.d/tx", "tx"},
  };
  for (const auto& [path, name] : cases) {
    StartupWorld w;
    w.ctx.programPath = path;
    EXPECT_EQ(w.Run({"only-one"}), 0);
    EXPECT_EQ(w.screen().RowTrimmed(5), "  " + name + " <cfgfile> <user#> [LOCAL]") << path;
  }
}

struct ArgCase {
  std::string what;
  std::vector<std::string> args;
  // Called before Run, so it can still change the board, the file lengths or the installed files.
  std::function<void(StartupWorld&)> setup;
  int firstRow;
  std::vector<std::string> rows;
};

TEST(StartupArguments, EachErrorHasItsMessageAndEndsWithExitZero) {
  const std::string cfgError = " is an invalid VORN cfg file specification!";
  const std::string userError = " is an invalid user record!";
  auto none = [](StartupWorld&) {};
  // Rejected arguments are echoed in upper case, including the code page letters: 86 becomes 8F
  // and 91 becomes 92. Numbers that parse are echoed in decimal instead, so $1F shows as 31 and +7
  // as 7. The literals are split after a hex escape because a following b would be read as another
  // hex digit.
  const std::vector<ArgCase> cases = {
      {"no arguments", {}, none, 4, kUsage},
      {"one argument", {kCfg}, none, 4, kUsage},
      {"missing cfg", {"c:\\bbs\\c9", "0"}, none, 4, Then({"C:\\BBS\\C9" + cfgError, ""}, kUsage)},
      {"cfg one byte short",
       {"c:\\bbs\\vorn.cfg", "1", "LOCAL"},
       [](StartupWorld& w) { w.cfgBytes = 19374; },
       4,
       Then({"C:\\BBS\\VORN.CFG" + cfgError, ""}, kUsage)},
      {"empty cfg",
       {kCfg, "1"},
       [](StartupWorld& w) { w.cfgBytes = 0; },
       4,
       Then({kCfg + cfgError, ""}, kUsage)},
      {"nordic letters upper-cased",
       {"c:\\bbs\\bl\x86"
        "b\x91r",
        "1"},
       none,
       4,
       Then({"C:\\BBS\\BL\x8F"
             "B\x92R" +
                 cfgError,
             ""},
            kUsage)},
      {"user with letters", {kCfg, "12a"}, none, 4, Then({"12A" + userError, ""}, kUsage)},
      {"negative user", {kCfg, "-3", "LOCAL"}, none, 4, Then({"-3" + userError, ""}, kUsage)},
      {"user too large", {kCfg, "70000"}, none, 4, Then({"70000" + userError, ""}, kUsage)},
      {"user 65536", {kCfg, "65536"}, none, 4, Then({"65536" + userError, ""}, kUsage)},
      {"trailing blank", {kCfg, "1 ", "LOCAL"}, none, 4, Then({"1 " + userError, ""}, kUsage)},
      {"hex user past the end",
       {kCfg, "$1F", "LOCAL"},
       none,
       4,
       Then({"31" + userError, ""}, kUsage)},
      {"plus sign", {kCfg, "+7", "local"}, none, 4, Then({"7" + userError, ""}, kUsage)},
      {"user at the end", {kCfg, "6", "LOCAL"}, none, 4, Then({"6" + userError, ""}, kUsage)},
      {"user 65535 is no match for -1",
       {kCfg, "65535", "LOCAL"},
       none,
       4,
       Then({"65535" + userError, ""}, kUsage)},
      {"record cut short",
       {kCfg, "5", "LOCAL"},
       [](StartupWorld& w) {
         // Keeps Run from replacing the shortened file below with the full one.
         w.installUsers = false;
         // Records are 1024 bytes, so records 0 to 4 are whole and record 5 has only 1000 bytes. A
         // partly present record has to be refused just like one past the end.
         w.files.Put(kUsers, w.board.UsersDat().substr(0, 5 * 1024 + 1000));
       },
       4,
       Then({"5" + userError, ""}, kUsage)},
      {"third argument not LOCAL", {kCfg, "1", "LOCALX"}, none, 4, kUsage},
      {"third argument garbage", {kCfg, "1", "remote"}, none, 4, kUsage},
      {"comport 0",
       {kCfg, "1"},
       [](StartupWorld& w) { w.board.host.SetComPort(0); },
       4,
       Then({" is an invalid comport, expected 1-4!", ""}, kUsage)},
      {"comport 5",
       {kCfg, "1"},
       [](StartupWorld& w) { w.board.host.SetComPort(5); },
       4,
       Then({" is an invalid comport, expected 1-4!", ""}, kUsage)},
      {"bad user comes before bad comport",
       {kCfg, "x"},
       [](StartupWorld& w) { w.board.host.SetComPort(9); },
       4,
       Then({"X" + userError, ""}, kUsage)},
  };
  for (const ArgCase& c : cases) {
    StartupWorld w;
    c.setup(w);
    EXPECT_EQ(w.Run(c.args), 0) << c.what;
    // One row more than expected is read and must be blank, so that extra output below the usage
    // text is noticed.
    EXPECT_EQ(w.Rows(c.firstRow, c.rows.size() + 1), Then(c.rows, {""})) << c.what;
    // A refused start may close the port but must not have configured or opened it.
    EXPECT_TRUE(w.port.calls.empty() || w.port.calls == std::vector<std::string>{"Close"})
        << c.what;
    EXPECT_TRUE(w.port.Sent().empty()) << c.what;
  }
}

TEST(StartupArguments, MessageInHighIntensityThenNormal) {
  StartupWorld w;
  EXPECT_EQ(w.Run({kCfg, "12a"}), 0);
  // The message is in row 4 and a blank row follows it, which puts the usage text in row 6.
  EXPECT_EQ(w.screen().At(1, 4).attr, 0x0F);
  EXPECT_EQ(w.screen().At(1, 6).attr, 0x07);  // "Syntax:"
}

TEST(StartupArguments, AcceptedStartsGreetTheCaller) {
  struct Case {
    std::vector<std::string> args;
    uint16_t node;
    std::string greeting;
    bool local;
    uint16_t user;
  };
  // LOCAL is matched in any letter case, a fourth argument is ignored, $5 is hexadecimal, and
  // leading blanks before the number are accepted although a trailing one is refused. Node 65535
  // has to print as unsigned. User 0 is greeted as SYSOP.
  const std::vector<Case> cases = {
      {{kCfg, "0", "LOCAL"}, 1, "Preparing browser for SYSOP at node #1 (local).", true, 0},
      {{kCfg, "1", "Local", "extra"},
       3,
       "Preparing browser for Kari Nordmann at node #3 (local).",
       true,
       1},
      {{kCfg, "$5", "local"},
       65535,
       "Preparing browser for Trond \x9D"
       "deg\x86rd at node #65535 (local).",
       true,
       5},
      {{kCfg, "  2"}, 3, "Preparing browser for Ole Br\x9Bndum at node #3 (remote).", false, 2},
  };
  for (const Case& c : cases) {
    StartupWorld w;
    w.board.host.SetNodeNumber(c.node);
    w.keyboard.Type("Q");  // a local visit leaves the browser at once
    EXPECT_EQ(w.Run(c.args), 0) << c.greeting;
    const auto lines = w.Lines();
    const auto at = std::find(lines.begin(), lines.end(), c.greeting);
    ASSERT_NE(at, lines.end()) << c.greeting << "\n" << w.transcript;
    // Guards the next line, which reads the element after the greeting.
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "");
    EXPECT_EQ(w.ctx.line.LocalMode, c.local);
    EXPECT_EQ(w.ctx.userNumber, c.user);
    if (c.local) {
      // Local mode must leave the port unconfigured and unopened; a Close is still allowed.
      EXPECT_TRUE(std::none_of(w.port.calls.begin(), w.port.calls.end(), [](const std::string& s) {
        return s.rfind("Set", 0) == 0 || s.rfind("Open", 0) == 0;
      }));
      EXPECT_TRUE(w.ctx.line.ReceiveBuffer.empty());
      EXPECT_EQ(w.ctx.line.PortSpeed, 0);
    }
  }
}

TEST(StartupArguments, ShortConfigurationIsReadIntoTheFront) {
  StartupWorld w;
  // The shortest accepted length: 19374 bytes are refused in the argument test above. The last
  // byte in the file then has index 19374, and index 19375 must stay zero in the loaded
  // configuration.
  w.cfgBytes = 19375;
  w.board.host.raw[19374] = 0x77;
  w.board.host.raw[19375] = 0x55;  // not in the file
  w.keyboard.Type("Q");
  EXPECT_EQ(w.Run({kCfg, "0", "LOCAL"}), 0);
  EXPECT_TRUE(w.Said("Preparing browser for SYSOP"));
  EXPECT_EQ(w.ctx.host.raw[19374], 0x77);
  EXPECT_EQ(w.ctx.host.raw[19375], 0);
}

// Giving up on the user file ends the program with code 0, before the greeting and without being
// reported as a lost carrier. The message stands in row 1, where the banner was.
TEST(StartupArguments, MissingUserFileGivesUpAfterTheRetry) {
  StartupWorld w;
  w.installUsers = false;
  EXPECT_EQ(w.Run({kCfg, "1"}), 0);
  EXPECT_EQ(w.files.openAttempts, 71);  // the configuration file, then 70 tries
  EXPECT_EQ(w.screen().RowTrimmed(1), "Could not open C:\\BBS\\USERS.DAT");
  EXPECT_FALSE(w.Said("CARRIER LOST!"));
  EXPECT_TRUE(w.Said("Sharing violation on C:\\BBS\\USERS.DAT\r\n"));
  EXPECT_TRUE(w.port.Sent().empty());
}

TEST(StartupArguments, UserFileHeldByAnotherNodeIsWaitedFor) {
  StartupWorld w;
  // Run later puts the real records over this empty file. The hold has to outlast that, or no
  // sharing violation would be seen.
  w.files.Put(kUsers, "");
  w.files.HoldFor(kUsers, 12500);
  EXPECT_EQ(w.Run({kCfg, "1"}), 0);
  const auto lines = w.Lines();
  // The notice may appear only once, however many tries the wait takes.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sharing violation on C:\\BBS\\USERS.DAT"), 1);
  EXPECT_TRUE(w.Said("Preparing browser for Kari Nordmann at node #1 (remote)."));
  // Either sign shows that the run got past the user file and reached the port or the session.
  EXPECT_TRUE(w.port.isOpen || w.Said("CARRIER LOST!"));
}

struct PortCase {
  std::string what;
  uint16_t comPort, base;
  uint8_t irq;
  uint16_t speed;
  // Expected opening calls in exact order; the session may add more after them. Open takes the
  // port counted from 0 and a speed code, so port 3 at 38400 is "Open 2 7".
  std::vector<std::string> calls;
  uint16_t portBase;
  uint8_t portIrq;
};

TEST(StartupPort, BringUpInOrder) {
  // Base and interrupt are set only for ports 3 and 4, and only when the configured base is not
  // zero: 0x2E8 is passed as 744. With base 0 the third port still records its interrupt, while
  // ports 1 and 2 record zero for both.
  const std::vector<PortCase> cases = {
      {"third port at a base",
       3,
       0x2E8,
       5,
       38400,
       {"SetBase 744", "SetIrq 5", "SetReceiveBuffer 7", "SetTransmitBuffer 7", "SetLine 0 0 3",
        "Open 2 7", "SetFifo 0"},
       0x2E8,
       5},
      {"third port at the standard base",
       3,
       0,
       5,
       9600,
       {"SetReceiveBuffer 7", "SetTransmitBuffer 7", "SetLine 0 0 3", "Open 2 5", "SetFifo 0"},
       0,
       5},
      {"second port ignores the base",
       2,
       0x2E8,
       5,
       19200,
       {"SetReceiveBuffer 7", "SetTransmitBuffer 7", "SetLine 0 0 3", "Open 1 6", "SetFifo 0"},
       0,
       0},
      {"first port at 115200",
       1,
       0x3F8,
       4,
       65520,
       {"SetReceiveBuffer 7", "SetTransmitBuffer 7", "SetLine 0 0 3", "Open 0 9", "SetFifo 0"},
       0,
       0},
      {"fourth port",
       4,
       0x1000,
       7,
       2400,
       {"SetBase 4096", "SetIrq 7", "SetReceiveBuffer 7", "SetTransmitBuffer 7", "SetLine 0 0 3",
        "Open 3 3", "SetFifo 0"},
       0x1000,
       7},
  };
  for (const PortCase& c : cases) {
    StartupWorld w;
    w.board.host.SetComPort(c.comPort);
    w.board.host.SetUartBase(c.base);
    w.board.host.SetUartIrq(c.irq);
    w.board.host.SetLineSpeed(c.speed);
    EXPECT_EQ(w.Run({kCfg, "1"}), 0) << c.what;
    // The prefix comparison below would run past the end of a shorter call list.
    ASSERT_GE(w.port.calls.size(), c.calls.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(w.port.calls.begin(), w.port.calls.begin() + c.calls.size()),
              c.calls)
        << c.what;
    EXPECT_EQ(w.ctx.line.PortIndex, c.comPort - 1) << c.what;
    EXPECT_EQ(w.ctx.line.PortBase, c.portBase) << c.what;
    EXPECT_EQ(w.ctx.line.PortIrq, c.portIrq) << c.what;
    // The configured value is kept as it is, so 65520 stays 65520 here although Open received code
    // 9.
    EXPECT_EQ(w.ctx.line.PortSpeed, c.speed) << c.what;
    EXPECT_EQ(w.ctx.line.ReceiveBuffer.size(), 1024u) << c.what;
    EXPECT_EQ(w.ctx.line.TransmitBuffer.size(), 1024u) << c.what;
    EXPECT_FALSE(w.keyboard.breakEnabled) << c.what;
    // The session went on: the probe was the first thing the caller got.
    EXPECT_EQ(w.port.Sent().rfind("\x1b[6n", 0), 0u) << c.what;
    EXPECT_TRUE(w.Said("CARRIER LOST!")) << c.what;
  }
}

TEST(StartupPort, OpenFailureShowsTheLineClosesAndShowsUsage) {
  StartupWorld w;
  w.board.host.SetComPort(3);
  w.board.host.SetUartBase(1000);
  w.board.host.SetUartIrq(5);
  w.board.host.SetLineSpeed(38400);
  w.port.openResult = -3;
  EXPECT_EQ(w.Run({kCfg, "1"}), 0);
  // Twelve rows cover the greeting, the error, their blank rows, the seven usage rows and one
  // blank row after them. The message counts the port from 1, while Open gets 2.
  EXPECT_EQ(w.Rows(4, 12),
            Then({"Preparing browser for Kari Nordmann at node #1 (remote).", "",
                  "Could not open serial port! (Port:3 Ad:1000 Irq:5 Speed:38400)", ""},
                 Then(kUsage, {""})));
  EXPECT_EQ(w.screen().At(1, 6).attr, 0x0F);
  EXPECT_EQ(w.screen().At(1, 8).attr, 0x07);
  ASSERT_GE(w.port.calls.size(), 2u);
  // Close comes straight after the failed Open, so the FIFO step of a normal bring-up is left out.
  EXPECT_EQ(w.port.calls[w.port.calls.size() - 2], "Open 2 7");
  EXPECT_EQ(w.port.calls.back(), "Close");
  EXPECT_TRUE(w.keyboard.breakEnabled);  // the port never had the break key
  EXPECT_TRUE(w.port.Sent().empty());
}

TEST(StartupPort, SpeedCodes) {
  struct Case {
    uint16_t speed;
    int code;  // -1: no code, refused like a port that does not open
    std::string shown;
  };
  // The configured speed has 16 bits and cannot hold 115200, so 65520 stands for it. Other values
  // above 57600 are shown as 115200 too, yet have no code: 57601 is refused.
  const std::vector<Case> cases = {
      {300, 0, "300"},      {600, 1, "600"},       {1200, 2, "1200"},     {2400, 3, "2400"},
      {4800, 4, "4800"},    {9600, 5, "9600"},     {19200, 6, "19200"},   {38400, 7, "38400"},
      {57600, 8, "57600"},  {65520, 9, "115200"},  {0, -1, "0"},          {14400, -1, "14400"},
      {28800, -1, "28800"}, {57601, -1, "115200"}, {65535, -1, "115200"},
  };
  for (const Case& c : cases) {
    StartupWorld w;
    w.board.host.SetLineSpeed(c.speed);
    EXPECT_EQ(w.Run({kCfg, "1"}), 0) << c.speed;
    const bool opened = std::count(w.port.calls.begin(), w.port.calls.end(),
                                   "Open 0 " + std::to_string(c.code)) == 1;
    const bool anyOpen = std::any_of(w.port.calls.begin(), w.port.calls.end(),
                                     [](const std::string& s) { return s.rfind("Open", 0) == 0; });
    const std::string failure =
        "Could not open serial port! (Port:1 Ad:0 Irq:0 Speed:" + c.shown + ")";
    if (c.code >= 0) {
      EXPECT_TRUE(opened) << c.speed;
      EXPECT_FALSE(w.Said(failure)) << c.speed;
    } else {
      EXPECT_FALSE(anyOpen) << c.speed;
      // Checking the text up to the usage heading proves that exactly one blank line separates
      // them.
      EXPECT_TRUE(w.Said(failure + "\r\n\r\nSyntax:")) << c.speed << "\n" << w.transcript;
      EXPECT_EQ(w.port.calls.back(), "Close") << c.speed;
      EXPECT_TRUE(w.port.Sent().empty()) << c.speed;
    }
  }
}

}  // namespace
}  // namespace tovrix
