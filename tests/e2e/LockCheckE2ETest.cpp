// The real program's look at USERS.DAT's locks at start-up: on a local disk and on
// tmpfs they exclude and the log says nothing of them; on a bindfs mount that
// forwards locks from several threads they do not, and the log says so. The visit
// goes on and saves on every one.
#include <sys/statfs.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <linux/magic.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/SmallBoard.h"
#include "tests/support/BindfsMount.h"
#include "tests/support/LogLine.h"

namespace tovrix::e2e {
namespace {

struct Drive {
  const char* name;
  const char* parent;               // where the board's temporary directory goes
  long magic;                       // the file system expected there, 0 for any
  std::vector<std::string> bindfs;  // non-empty: the board is reached through such a mount
  bool logged;                      // the lock line is expected
};

void PrintTo(const Drive& d, std::ostream* os) { *os << d.name; }

class LockCheckE2E : public ::testing::TestWithParam<Drive> {};

// The events of a log, without their time stamps and process ids.
std::vector<std::string> LockEvents(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string rest;
    if (testing::SplitLogLine(log.substr(start, end - start), rest)) {
      const size_t at = rest.find(" lock: ");
      if (at != std::string::npos) out.push_back(rest.substr(at + 1));
    }
    start = end + 1;
  }
  return out;
}

TEST_P(LockCheckE2E, OnlyLocksThatDoNotExcludeAreLoggedAndTheVisitSaves) {
  const Drive& d = GetParam();
  const std::string parent =
      d.parent[0] ? d.parent : std::filesystem::temp_directory_path().string();
  struct statfs fs {};
  if (statfs(parent.c_str(), &fs) != 0) GTEST_SKIP() << parent << " is not there";
  if (d.magic != 0 && static_cast<long>(fs.f_type) != d.magic)
    GTEST_SKIP() << parent << " is not " << d.name << " on this machine";

  TempDir top(parent);
  // The host directory as the program reaches it, and where the test writes it.
  std::string host = top.path(), disk = top.path();
  std::unique_ptr<testing::BindfsMount> mount;
  if (!d.bindfs.empty()) {
    disk = top / "disk";
    host = top / "c";
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(host);
    mount = std::make_unique<testing::BindfsMount>(disk, host, d.bindfs);
    if (!mount->Mounted()) GTEST_SKIP() << mount->WhyNot();
  }
  MakeSmallBoard(host).WriteTo(disk);
  const std::string before = ReadFileBytes(disk + "/USERS.DAT");

  Options o;
  o.args = {host + "/VORN.CFG", std::to_string(kCaller)};
  o.env["TOVRIX_LOG"] = top / "tovrix.log";
  {
    Process p(o);
    StartVisit(p);
    const size_t from = p.Caller().size();
    p.SendCaller(" ");  // resigns General
    ASSERT_TRUE(p.WaitCaller("Non-member", 5000, from)) << p.Caller();
    p.SendCaller("q");
    ASSERT_TRUE(p.WaitCaller("Save changes ", 5000, from)) << p.Caller();
    p.SendCaller("y\r");
    ASSERT_EQ(p.Wait(), 0) << p.Local();
  }

  std::vector<std::string> expected;
  if (d.logged)
    expected.push_back("lock: locks on " + host +
                       "/USERS.DAT do not exclude (fuse): other nodes can overwrite this save");
  EXPECT_EQ(LockEvents(ReadFileBytes(top / "tovrix.log")), expected);
  // Saved all the same: General's word is "not a member" now, nothing else moved.
  std::string saved = before;
  const size_t word = kCaller * 1024 + UserRecord::kConfOffset;
  saved[word] = saved[word + 1] = '\xFF';
  EXPECT_EQ(ReadFileBytes(disk + "/USERS.DAT"), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, LockCheckE2E,
    ::testing::Values(Drive{"ext4", "", EXT4_SUPER_MAGIC, {}, false},
                      Drive{"tmpfs", "/dev/shm", TMPFS_MAGIC, {}, false},
                      Drive{
                          "bindfs", "", 0, {"--enable-lock-forwarding", "--multithreaded"}, true}),
    [](const ::testing::TestParamInfo<Drive>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
}  // namespace tovrix::e2e
