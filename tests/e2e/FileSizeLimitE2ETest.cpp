// The door under a file-size limit (`ulimit -f`): past the limit a write fails
// instead of killing the program. A log line that does not fit is skipped, a
// caller's record that does not fit is not written at all ("Could not write to",
// exit code 0), and nothing is ever cut at the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

TEST(FileSizeLimitE2E, NothingWrittenPastTheLimitAndTheVisitEndsInOrder) {
  struct Case {
    const char* what;
    rlim_t limit;
    size_t logBefore;  // bytes in the log file before the visit
    bool save;         // the caller changes a word and saves
  };
  // The caller's record is bytes 1024-2047 of USERS.DAT.
  const std::vector<Case> cases = {
      {"a log file already past the limit", 2048, 4096, false},
      {"a log line that would end past it", 2048, 2000, false},
      {"the caller's record past the limit", 1024, 0, true},
      {"a limit inside the caller's record", 1500, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    const std::string users = ReadFileBytes(dir / "USERS.DAT");
    const std::string logPath = dir / "tovrix.log";
    const std::string logBefore(c.logBefore, 'x');
    if (c.logBefore > 0) {
      FILE* f = fopen(logPath.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fwrite(logBefore.data(), 1, logBefore.size(), f);
      fclose(f);
    }
    Options o;
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    o.env["TOVRIX_LOG"] = logPath;
    o.fileSizeLimit = c.limit;
    Process p(o);
    StartVisit(p);
    if (c.save) {
      FirstKey(p, " ");  // resigns General
      const size_t mark = p.Caller().size();
      p.SendCaller("q");
      ASSERT_TRUE(p.WaitCaller("Save changes ", 5000, mark)) << p.Caller();
      p.SendCaller("Y\r");
      EXPECT_TRUE(p.WaitCaller("Could not write to " + dir.path() + "\\USERS.DAT", 5000, mark))
          << p.Caller();
    } else {
      FirstKey(p, "\x1b[B");
      p.SendCaller("q");
    }
    ASSERT_EQ(p.Wait(), 0) << p.Local();
    EXPECT_TRUE(ReadFileBytes(dir / "USERS.DAT") == users) << "USERS.DAT changed";
    const std::string log = ReadFileBytes(logPath);
    if (c.logBefore > 0) {
      EXPECT_TRUE(log == logBefore)
          << "the log went from " << logBefore.size() << " to " << log.size() << " bytes";
    } else {
      EXPECT_NE(log.find("end: full disk, exit code 0"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace tovrix::e2e
