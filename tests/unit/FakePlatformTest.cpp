// The fakes other tests and the fuzz targets build on: the file tree's lookups,
// its snapshot and restore, and the resets that let one set of fakes serve many
// runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"

namespace tovrix {
namespace {

TEST(FakeFileSystem, FindsAFileByAnyOfItsDosNames) {
  FakeClock clock;
  FakeFileSystem fs{clock};
  fs.Put("C:\\BBS\\USERS.DAT", "users");
  fs.Put("C:\\BBS\\BL5C0", "five");
  fs.Put("C:\\X\\B2", "bb");
  fs.Put("C:\\X\\A1", "a");
  struct Case {
    std::string path;
    int32_t size;
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\USERS.DAT", 5}, {"c:\\bbs\\users.dat", 5},
      {"C:/BBS/Users.Dat", 5},   {"C:\\BBS\\BL5C0.", 4},  // the dot of "no extension"
      {"C:\\BBS\\BL5C0..", 4},                            // trailing dots, as many as there are
      {"C:\\BBS\\USERS.DA", -1}, {"C:\\BBS\\USERS.DATA", -1},
      {"C:\\X\\*", 1},                                // the first match in name order
      {"C:\\X\\B?", 2},          {"C:\\B*\\U*", -1},  // wildcards count in the last name only
      {"C:\\X\\C*", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs.ProbeFileSize(c.path), c.size) << c.path;
    FileId id = 0;
    if (c.path.find_first_of("*?") == std::string::npos) {
      EXPECT_EQ(fs.Open(c.path, kModeReadDenyWrite, id) == kDosOk, c.size >= 0) << c.path;
    }
  }
  EXPECT_EQ(fs.Get("c:/bbs/bl5c0"), "five");
  EXPECT_TRUE(fs.Exists("C:\\X\\a1"));
  EXPECT_EQ(fs.Find("C:\\X\\A1.")->bytes, "a");
}

TEST(FakeFileSystem, RestoreBringsBackTheSnapshotWhateverChanged) {
  FakeClock clock;
  FakeFileSystem fs{clock};
  fs.Put("C:\\B\\KEEP", "keep");
  fs.Put("C:\\B\\GONE", "gone");
  fs.Put("C:\\B\\HELD", "held");
  fs.Put("C:\\B\\WRITTEN", "written");
  fs.Snapshot();

  fs.Put("C:\\B\\KEEP", "other bytes");
  fs.Put("C:\\B\\NEW", "new");
  fs.Remove("C:\\B\\GONE");
  fs.HoldForever("C:\\B\\HELD");
  FileId id = 0;
  ASSERT_EQ(fs.Open("C:\\B\\WRITTEN", kModeReadWriteExclusive, id), kDosOk);
  size_t put = 0;
  ASSERT_EQ(fs.Write(id, "XY", 2, put), 0);
  FileId made = 0;
  ASSERT_EQ(fs.Create("C:\\B\\MADE", made), kDosOk);
  fs.readErrno = 5;
  fs.diskRoom = 0;
  EXPECT_EQ(fs.Written(), (std::set<std::string>{"C:/B/WRITTEN", "C:/B/MADE"}));

  fs.Restore();
  EXPECT_EQ(fs.Get("C:\\B\\KEEP"), "keep");
  EXPECT_EQ(fs.ProbeFileSize("C:\\B\\KEEP"), 4);
  EXPECT_EQ(fs.Get("C:\\B\\GONE"), "gone");
  EXPECT_EQ(fs.Get("C:\\B\\WRITTEN"), "written");
  EXPECT_FALSE(fs.Exists("C:\\B\\NEW"));
  EXPECT_FALSE(fs.Exists("C:\\B\\MADE"));
  EXPECT_EQ(fs.Open("C:\\B\\HELD", kModeReadDenyWrite, id), kDosOk);
  EXPECT_EQ(fs.OpenHandles(), 1);  // the one just opened: the others went with Restore
  EXPECT_TRUE(fs.Written().empty());
  EXPECT_EQ(fs.readErrno, 0);
  EXPECT_FALSE(fs.diskRoom.has_value());
  EXPECT_EQ(fs.openAttempts, 1);
  EXPECT_EQ(fs.InSnapshot("c:/b/keep")->bytes, "keep");
  EXPECT_EQ(fs.InSnapshot("C:\\B\\NEW"), nullptr);

  // A second round starts from the same tree.
  fs.Remove("C:\\B\\KEEP");
  fs.Restore();
  EXPECT_EQ(fs.Get("C:\\B\\KEEP"), "keep");
}

// When no name came or went, a restore puts back only the files changed in place;
// what was looked up before (in any case) must still find the restored bytes.
TEST(FakeFileSystem, RestoreAfterChangesInPlaceOnly) {
  FakeClock clock;
  FakeFileSystem fs{clock};
  fs.Put("C:\\B\\PUT", "put");
  fs.Put("C:\\B\\EDITED", "edited");
  fs.Put("C:\\B\\WRITTEN", "written");
  fs.Put("C:\\B\\HELD", "held");
  fs.Snapshot();
  EXPECT_EQ(fs.ProbeFileSize("c:\\b\\put"), 3);

  fs.Put("C:\\B\\PUT", "longer bytes");
  fs.Find("c:/b/edited")->bytes = "E";
  fs.HoldForever("C:\\B\\HELD");
  FileId id = 0;
  ASSERT_EQ(fs.Open("C:\\B\\WRITTEN", kModeReadWriteExclusive, id), kDosOk);
  size_t put = 0;
  ASSERT_EQ(fs.Write(id, "XYZ", 3, put), 0);
  EXPECT_EQ(fs.ProbeFileSize("c:\\b\\put"), 12);

  fs.Restore();
  EXPECT_EQ(fs.ProbeFileSize("c:\\b\\put"), 3);
  EXPECT_EQ(fs.Get("C:\\B\\EDITED"), "edited");
  EXPECT_EQ(fs.Get("C:\\B\\WRITTEN"), "written");
  EXPECT_EQ(fs.Open("C:\\B\\HELD", kModeReadDenyWrite, id), kDosOk);
}

TEST(FakeResets, PortKeyboardAndClockStartOverAsNew) {
  FakeClock clock;
  FakePort port{clock};
  FakeKeyboard keyboard{clock};
  const FakeClock fresh;

  port.isOpen = true;
  port.Receive("ab", 100);
  port.PortPut(0, 'x');
  port.carrier = false;
  port.cts = false;
  port.openResult = -1;
  port.PortClose(0);
  keyboard.Type("k", 50);
  keyboard.SetBreakEnabled(false);
  clock.Pause(30);
  clock.RequestHangUp();

  EXPECT_EQ(port.NextReceiveAtMs(), fresh.nowMs + 100);
  EXPECT_EQ(keyboard.NextKeyAtMs(), fresh.nowMs + 50);

  port.Reset();
  keyboard.Reset();
  clock.Reset();
  EXPECT_FALSE(port.isOpen);
  EXPECT_EQ(port.Sent(), "");
  EXPECT_EQ(port.ReceivePending(), 0u);
  EXPECT_FALSE(port.NextReceiveAtMs().has_value());
  EXPECT_TRUE(port.calls.empty());
  EXPECT_EQ(port.writes, 0);
  EXPECT_TRUE(port.carrier);
  EXPECT_TRUE(port.cts);
  EXPECT_EQ(port.openResult, 0);
  EXPECT_EQ(keyboard.Pending(), 0u);
  EXPECT_TRUE(keyboard.breakEnabled);
  EXPECT_EQ(clock.nowMs, fresh.nowMs);
  EXPECT_EQ(clock.limitMs, fresh.limitMs);
  EXPECT_TRUE(clock.pauses.empty());
  EXPECT_FALSE(clock.HangUpRequested());
}

TEST(FakePort, ARunGoesOutAsItsBytesWould) {
  FakeClock clock;
  struct Case {
    bool open;
    bool cts;
    size_t put;
    std::string sent;
  };
  const Case cases[] = {
      {true, true, 3, "abc"},
      {true, false, 0, ""},   // held off before the first byte
      {false, false, 3, ""},  // a closed port answers negative: sent to nobody
  };
  for (const Case& c : cases) {
    FakePort port{clock};
    port.isOpen = c.open;
    port.cts = c.cts;
    const uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(port.PortPutRun(0, bytes, 3), c.put);
    EXPECT_EQ(port.Sent(), c.sent);
  }
}

}  // namespace
}  // namespace tovrix
