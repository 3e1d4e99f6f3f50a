#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

class SaveE2ETest : public ::testing::Test {
 protected:
  SaveE2ETest() : board(MakeSmallBoard(dir)) {
    board.WriteTo(dir.path());
    original = ReadFileBytes(dir / "USERS.DAT");
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
  }

  // Joins conference 1, sets conference 2's last-read number to 5 and quits, up to
  // the save question.
  void JoinEditAndQuit(Process& p) {
    StartVisit(p);
    Keys(p, "\x1b[B");  // down to conference 1
    Keys(p, " ");       // join it; the cursor moves on to conference 2
    Keys(p, "\r");      // edit its last-read number
    Keys(p, "5\r");
    Keys(p, "q");
    ASSERT_TRUE(p.WaitCaller("Save changes ")) << p.Caller();
  }

  // The file with the caller's words of conferences 1 and 2 changed as above.
  std::string Saved() const {
    std::string out = original;
    const size_t rec = kCaller * 1024 + UserRecord::kConfOffset;
    out[rec + 3] = 0;  // conference 1: joined, nothing read
    out[rec + 4] = 0;
    out[rec + 6] = 5;  // conference 2: 5
    out[rec + 7] = 0;
    return out;
  }

  TempDir dir;
  BoardBuilder board;
  std::string original;
  Options o;
};

TEST_F(SaveE2ETest, YesWritesOnlyTheChangedWords) {
  Process p(o);
  JoinEditAndQuit(p);
  p.SendCaller("Y\r");
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), Saved());
}

TEST_F(SaveE2ETest, NoLeavesTheFileUntouched) {
  Process p(o);
  JoinEditAndQuit(p);
  p.SendCaller("N\r");
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), original);
}

// The same caller on two nodes, both in the list with the record as it was: node B
// joins conference 1 and saves; node A, which only sets conference 2's number, saves
// afterwards and keeps B's join.
TEST_F(SaveE2ETest, ALaterSaveOnAnotherNodeKeepsTheWordsThisNodeSaved) {
  Options oa = o, ob = o;
  oa.env["TOVRIX_LOG"] = dir / "a.log";
  ob.env["TOVRIX_LOG"] = dir / "b.log";
  Process a(oa);
  StartVisit(a);
  Process b(ob);
  StartVisit(b);

  Keys(b, "\x1b[B");  // down to conference 1
  Keys(b, " ");       // join it
  Keys(b, "q");
  ASSERT_TRUE(b.WaitCaller("Save changes ")) << b.Caller();
  b.SendCaller("Y\r");
  ASSERT_EQ(b.Wait(), 0) << b.Local();

  Keys(a, "\x1b[B\x1b[B");  // down to conference 2
  Keys(a, "\r");            // edit its last-read number
  Keys(a, "5\r");
  Keys(a, "q");
  ASSERT_TRUE(a.WaitCaller("Save changes ")) << a.Caller();
  a.SendCaller("Y\r");
  ASSERT_EQ(a.Wait(), 0) << a.Local();

  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), Saved());
  const std::string saved1 = "save: saved 1 word to " + dir.path() + "\\USERS.DAT record 1\n";
  for (const char* log : {"a.log", "b.log"}) {
    const std::string text = ReadFileBytes(dir / log);
    EXPECT_NE(text.find(saved1), std::string::npos) << log << ":\n" << text;
  }
}

TEST_F(SaveE2ETest, SaveWaitsForAnotherNodesLockWithoutAMessage) {
  Process p(o);
  JoinEditAndQuit(p);

  // Another node holds USERS.DAT exclusively for 2.5 seconds.
  const int fd = open((dir / "USERS.DAT").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lk), 0);
  const size_t mark = p.Caller().size();
  const auto t0 = std::chrono::steady_clock::now();
  p.SendCaller("Y\r");
  p.Settle(2500, 2500);
  // Still waiting: the record is not written yet.
  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), original);
  lk.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lk), 0);
  close(fd);

  EXPECT_EQ(p.Wait(5000), 0) << p.Local();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), Saved());
  EXPECT_EQ(p.Caller().find("Sharing violation", mark), std::string::npos);
  EXPECT_EQ(p.Local().find("Sharing violation"), std::string::npos);
  EXPECT_EQ(p.Caller().find("Could not", mark), std::string::npos);
}

}  // namespace
}  // namespace tovrix::e2e
