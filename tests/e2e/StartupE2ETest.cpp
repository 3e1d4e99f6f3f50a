// The real program started the way a host starts it: command line, host files on
// disk, the caller on a pseudo-terminal, other nodes holding USERS.DAT.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tools/board/SampleBoard.h"
#include "tests/support/Count.h"

namespace tovrix::e2e {
namespace {

using tovrix::testing::Count;

// The local console is a pipe here: its text arrives as UTF-8.
const std::string kRule = "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
const std::string kBanner = kRule + "> Tovrix v1.6 for VORN 10.X <" + kRule + "\r\n" +
                            "Conference browser and membership manager for VORN nodes\r\n\r\n";
const std::string kUsage =
    "Syntax:\r\n"
    "  tovrix <cfgfile> <user#> [LOCAL]\r\n"
    "\r\n"
    "Examples:\r\n"
    "  tovrix C:\\BBS\\C1 0            -- Remote at node #1\r\n"
    "  tovrix C:\\BBS\\C1 0 LOCAL      -- Local  at node #1\r\n"
    "\r\n";

// The sample host in <tmp>/BBS, known to the program as C:\BBS.
class StartupE2E : public ::testing::Test {
 protected:
  void SetUp() override { Write(MakeSampleBoard("C:\\BBS")); }

  void Write(const BoardBuilder& board) {
    board.WriteTo(dir / "BBS", "VORN.CFG");
    cfgBytes = ReadFileBytes(cfg());
    usersBytes = ReadFileBytes(users());
  }

  std::string cfg() const { return dir / "BBS/VORN.CFG"; }
  std::string users() const { return dir / "BBS/USERS.DAT"; }

  Options With(std::vector<std::string> args, bool caller = true) const {
    Options o;
    o.args = std::move(args);
    o.env["TOVRIX_DRIVE_C"] = dir.path();
    o.withCaller = caller;
    return o;
  }

  void ExpectHostFilesUnchanged() const {
    EXPECT_EQ(ReadFileBytes(cfg()), cfgBytes);
    EXPECT_EQ(ReadFileBytes(users()), usersBytes);
  }

  // Answers the probe, waits for the browser's first screen and leaves it.
  void BrowseAndQuit(Process& p) {
    ASSERT_TRUE(p.WaitCaller("\x1b[6n")) << p.Local();
    p.SendCaller("\x1b[24;1R");
    ASSERT_TRUE(p.WaitCaller("Last rd/msg", 10000)) << p.Caller();
    p.Settle(200);
    p.SendCaller("Q");
  }

  TempDir dir;
  std::string cfgBytes, usersBytes;
};

TEST_F(StartupE2E, ArgumentErrorsShowTheirTextAndUsage) {
  const std::string cfgError = " is an invalid VORN cfg file specification!\r\n\r\n";
  const std::string userError = " is an invalid user record!\r\n\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string after;  // what follows the banner
  };
  const std::vector<Case> cases = {
      {{}, kUsage},
      {{"C:\\BBS\\VORN.CFG"}, kUsage},
      {{"c:\\bbs\\c9", "0"}, "C:\\BBS\\C9" + cfgError + kUsage},
      {{"c:\\bbs", "0"}, "C:\\BBS" + cfgError + kUsage},                        // a directory
      {{"C:\\BBS\\MINDEX.00", "0"}, "C:\\BBS\\MINDEX.00" + cfgError + kUsage},  // too short
      {{"C:\\BBS\\VORN.CFG", "12a"}, "12A" + userError + kUsage},
      {{"C:\\BBS\\VORN.CFG", "-3", "LOCAL"}, "-3" + userError + kUsage},
      {{"C:\\BBS\\VORN.CFG", "70000"}, "70000" + userError + kUsage},
      {{"C:\\BBS\\VORN.CFG", "120", "LOCAL"}, "120" + userError + kUsage},
      {{"C:\\BBS\\VORN.CFG", "65535"}, "65535" + userError + kUsage},
      {{"C:\\BBS\\VORN.CFG", "1", "LOCALX"}, kUsage},
      // --help and --version answer only alone and spelt so.
      {{"-h"}, kUsage},
      {{"--HELP"}, kUsage},
      {{"--help", "0"}, "--HELP" + cfgError + kUsage},
      {{"--version", "1", "LOCAL"}, "--VERSION" + cfgError + kUsage},
      {{"C:\\BBS\\VORN.CFG", "--help"}, "--HELP" + userError + kUsage},
  };
  for (const Case& c : cases) {
    Process p(With(c.args, false));
    EXPECT_EQ(p.Wait(), 0) << c.after;
    EXPECT_EQ(p.Local(), kBanner + c.after);
  }
  ExpectHostFilesUnchanged();
}

// The two questions a Linux user asks any program: plain lines on standard output,
// no banner, nothing to the caller's line, exit code 0.
TEST_F(StartupE2E, VersionAndHelpPrintOnlyTheirLines) {
  const std::string help =
      "Syntax:\n"
      "  tovrix <cfgfile> <user#> [LOCAL]\n"
      "\n"
      "Examples:\n"
      "  tovrix C:\\BBS\\C1 0            -- Remote at node #1\n"
      "  tovrix C:\\BBS\\C1 0 LOCAL      -- Local  at node #1\n"
      "\n"
      "See tovrix(1) for the environment, the files and the exit codes.\n";
  for (const auto& [arg, text] :
       {std::pair<std::string, std::string>{"--version", "tovrix 1.6\n"}, {"--help", help}}) {
    SCOPED_TRACE(arg);
    Process p(With({arg}));
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(p.Local(), text);
    EXPECT_EQ(p.Caller(), "");
  }
}

TEST_F(StartupE2E, BadComPortIsRefused) {
  BoardBuilder board = MakeSampleBoard("C:\\BBS");
  board.host.SetComPort(5);
  Write(board);
  Process p(With({"C:\\BBS\\VORN.CFG", "1"}));
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Local(), kBanner + " is an invalid comport, expected 1-4!\r\n\r\n" + kUsage);
  EXPECT_EQ(p.Caller(), "");
}

TEST_F(StartupE2E, MissingUserFileIsGivenUpOnAfterTheRetry) {
  // Not found is retried at once, so the seventy attempts take no time.
  std::filesystem::remove(users());
  Process p(With({"C:\\BBS\\VORN.CFG", "1"}));
  EXPECT_EQ(p.Wait(5000), 0);
  std::string expected = kBanner;
  for (int i = 0; i < 7; ++i) expected += "Sharing violation on C:\\BBS\\USERS.DAT\r\n";
  expected += "Could not open C:\\BBS\\USERS.DAT\r\n";
  EXPECT_EQ(p.Local(), expected);
  EXPECT_FALSE(std::filesystem::exists(users()));
}

TEST_F(StartupE2E, PortThatCannotBeOpened) {
  const std::string notATty = dir / "BBS/TX.CFG";
  for (const std::string& device : {std::string("/nonexistent"), notATty}) {
    Options o = With({"C:\\BBS\\VORN.CFG", "1"}, false);
    o.env["TOVRIX_COM1"] = device;
    const std::string before = ReadFileBytes(notATty);
    Process p(o);
    EXPECT_EQ(p.Wait(), 0) << device;
    EXPECT_EQ(p.Local(), kBanner +
                             "Preparing browser for Kari Nordmann at node #1 (remote).\r\n\r\n"
                             "Could not open serial port! (Port:1 Ad:0 Irq:0 Speed:38400)\r\n\r\n" +
                             kUsage)
        << device;
    EXPECT_EQ(ReadFileBytes(notATty), before);
  }
}

TEST_F(StartupE2E, RemoteStartProbesBrowsesAndEnds) {
  Process p(With({"C:\\BBS\\VORN.CFG", "1"}));
  BrowseAndQuit(p);
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_EQ(p.Local().rfind(
                kBanner + "Preparing browser for Kari Nordmann at node #1 (remote).\r\n\r\n", 0),
            0u)
      << p.Local();
  // The probe is the first thing the caller gets; start-up texts stay local.
  EXPECT_EQ(p.Caller().rfind("\x1b[6n", 0), 0u);
  EXPECT_EQ(p.Caller().find("Preparing"), std::string::npos);
  ExpectHostFilesUnchanged();
}

TEST_F(StartupE2E, LocalStartNeedsNoPort) {
  Options o = With({"C:\\BBS\\VORN.CFG", "0", "local"}, false);
  o.env["TOVRIX_COM1"] = "/nonexistent";  // never looked at
  Process p(o);
  ASSERT_TRUE(p.WaitLocal("Preparing browser for SYSOP at node #1 (local).\r\n\r\n"));
  ASSERT_TRUE(p.WaitLocal("[Q]=Quit", 10000)) << p.Local();
  p.Settle(200);
  p.SendLocal("Q");
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_EQ(p.Local().find("Could not open serial port"), std::string::npos);
  ExpectHostFilesUnchanged();
}

// Another node holds USERS.DAT exclusively through an open-file-description lock,
// as a second tovrix process saving its caller's record would.
class OtherNode {
 public:
  explicit OtherNode(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fcntl(fd_, F_OFD_SETLK, &lk) != 0) throw std::runtime_error("lock " + path);
  }
  ~OtherNode() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST_F(StartupE2E, UserFileHeldBrieflyIsWaitedForSilently) {
  OtherNode node(users());
  const auto start = std::chrono::steady_clock::now();
  Process p(With({"C:\\BBS\\VORN.CFG", "1"}));
  // While the lock is held the program retries and has not greeted anybody.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(p.Local().find("Preparing"), std::string::npos);
  node.Release();
  ASSERT_TRUE(p.WaitLocal("Preparing browser for Kari Nordmann at node #1 (remote).", 5000))
      << p.Local();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(2500));
  BrowseAndQuit(p);
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_EQ(p.Local().find("Sharing violation"), std::string::npos);
  ExpectHostFilesUnchanged();
}

TEST_F(StartupE2E, UserFileHeldLongerShowsOneLineLocallyAndGoesOn) {
  OtherNode node(users());
  Process p(With({"C:\\BBS\\VORN.CFG", "1"}));
  ASSERT_TRUE(p.WaitLocal("Sharing violation on C:\\BBS\\USERS.DAT\r\n", 15000)) << p.Local();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  node.Release();
  ASSERT_TRUE(p.WaitLocal("Preparing browser for Kari Nordmann", 5000)) << p.Local();
  BrowseAndQuit(p);
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_EQ(Count(p.Local(), "Sharing violation on C:\\BBS\\USERS.DAT\r\n"), 1u);
  EXPECT_EQ(p.Local().find("CARRIER LOST"), std::string::npos);
  // The caller was not on the line yet: the message stayed on the local screen.
  EXPECT_EQ(p.Caller().find("Sharing violation"), std::string::npos);
}

}  // namespace
}  // namespace tovrix::e2e
