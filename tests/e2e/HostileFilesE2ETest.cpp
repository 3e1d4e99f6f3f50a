// The real binary against host files an operator's hostile host leaves behind:
// files far too large, paths longer than a message shows, a USERS.DAT that shrank
// during the visit. None of them may end the visit as a fatal error, open a file
// other than the one named, or write where no record is.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

// The caller's record with conference 0 resigned: what a save of " " then "Q" writes.
std::string WithGeneralResigned(const std::string& users) {
  std::string out = users;
  const size_t at = kCaller * 1024 + UserRecord::kConfOffset;
  out[at] = '\xFF';
  out[at + 1] = '\xFF';
  return out;
}

void AnswerProbe(Process& p) {
  ASSERT_TRUE(p.WaitCaller("\x1b[6n")) << p.Local();
  p.SendCaller("\x1b[1;1R");
}

// Resigns the conference under the cursor, quits and answers the save question.
void ResignQuitAndSave(Process& p) {
  Keys(p, " ");
  const size_t mark = p.Caller().size();
  p.SendCaller("Q");
  ASSERT_TRUE(p.WaitCaller("Save changes ", 5000, mark)) << p.Caller().substr(mark);
  p.SendCaller("Y\r");
}

TEST(HostileFilesE2E, AnIndexFileOfManyGigabytesIsNotListedAndEndsNothing) {
  for (const uint64_t size : {4 * kGiB, 4 * kGiB + 2, 16 * kGiB}) {
    SCOPED_TRACE(size);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    const std::string users = ReadFileBytes(dir / "USERS.DAT");
    ASSERT_EQ(truncate((dir / "MINDEX.02").c_str(), static_cast<off_t>(size)), 0);
    Options o;
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    Process p(o);
    AnswerProbe(p);
    ASSERT_TRUE(p.WaitCaller("Second")) << p.Local();
    p.Settle(300);
    EXPECT_EQ(p.Caller().find("Third"), std::string::npos) << "an index that large is not found";
    Keys(p, "L");  // the highest message numbers of every listed conference
    ResignQuitAndSave(p);
    EXPECT_EQ(p.Wait(), 0) << p.Local();
    EXPECT_TRUE(ReadFileBytes(dir / "USERS.DAT") == WithGeneralResigned(users)) << "not saved";
  }
}

// Two boards: the one whose configuration file is named, and another whose
// configuration file sits at the first 79 characters of that name.
TEST(HostileFilesE2E, ALongConfigurationPathIsReadWholeAndItsOwnBoardSaved) {
  TempDir dir;
  const std::string named = dir / ("VORN-" + std::string(60, 'x') + ".CFG");
  const std::string prefix = named.substr(0, 79);
  ASSERT_GT(prefix.size(), dir.path().size() + 6) << "the temporary directory's name is too long";
  for (const char* board : {"A", "B"}) std::filesystem::create_directory(dir / board);
  BoardBuilder a = MakeSmallBoard(dir), b = MakeSmallBoard(dir);
  a.host.SetHostDir(dir / "A");
  b.host.SetHostDir(dir / "B");
  b.users[kCaller].SetUserName("Caller On Another Board");
  a.WriteTo(dir / "A", "../" + named.substr(dir.path().size() + 1));
  b.WriteTo(dir / "B", "../" + prefix.substr(dir.path().size() + 1));
  const std::string usersA = ReadFileBytes(dir / "A/USERS.DAT");
  const std::string usersB = ReadFileBytes(dir / "B/USERS.DAT");
  ASSERT_FALSE(usersA.empty());
  ASSERT_FALSE(ReadFileBytes(prefix).empty());

  Options o;
  o.args = {named, std::to_string(kCaller)};
  Process p(o);
  AnswerProbe(p);
  ASSERT_TRUE(p.WaitCaller("Third")) << p.Local();
  p.Settle(300);
  EXPECT_NE(p.Local().find("Preparing browser for Test Caller at node #3"), std::string::npos)
      << p.Local();
  ResignQuitAndSave(p);
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_TRUE(ReadFileBytes(dir / "A/USERS.DAT") == WithGeneralResigned(usersA)) << "not saved";
  EXPECT_TRUE(ReadFileBytes(dir / "B/USERS.DAT") == usersB) << "the other board's file was written";
}

// Another program shrinks or removes USERS.DAT while the caller answers the save
// question: nothing is written, no file is made, and the caller is told.
TEST(HostileFilesE2E, AUsersFileThatShrankOrWentIsNeitherExtendedNorMade) {
  struct Case {
    const char* what;
    off_t size;  // -1: removed
  };
  const std::vector<Case> cases = {
      {"shrunk to the record before the caller's", 1024},
      {"shrunk into the caller's record", 1024 + 500},
      {"emptied", 0},
      {"removed", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    const std::string users = dir / "USERS.DAT";
    Options o;
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    Process p(o);
    AnswerProbe(p);
    ASSERT_TRUE(p.WaitCaller("Third")) << p.Local();
    p.Settle(300);
    Keys(p, " ");
    const size_t mark = p.Caller().size();
    p.SendCaller("Q");
    ASSERT_TRUE(p.WaitCaller("Save changes ", 5000, mark));
    if (c.size < 0) {
      ASSERT_EQ(unlink(users.c_str()), 0);
    } else {
      ASSERT_EQ(truncate(users.c_str(), c.size), 0);
    }
    const std::string before = ReadFileBytes(users);
    p.SendCaller("Y\r");
    EXPECT_EQ(p.Wait(), 0) << p.Local();
    EXPECT_NE(p.Caller().find("Could not write to " + dir.path() + "\\USERS.DAT\r\n", mark),
              std::string::npos)
        << p.Caller().substr(mark);
    EXPECT_EQ(access(users.c_str(), F_OK) == 0, c.size >= 0) << "USERS.DAT was made";
    EXPECT_TRUE(ReadFileBytes(users) == before) << "USERS.DAT was written";
  }
}

}  // namespace
}  // namespace tovrix::e2e
