// A door started with its standard descriptors closed (`tovrix ... <&- >&- 2>&-`,
// as a careless host script does) and asked to log to standard error: the files
// it opens must not take those numbers, or a log line lands in USERS.DAT and the
// caller's line is read as the local keyboard.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/Harness.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

// Another node holding USERS.DAT exclusively, as its save does.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lk) == 0;
  }
  ~HeldFile() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

TEST(StandardDescriptorsE2E, ClosedOnesTakeNoLogLineIntoUsersDatAndNoCallersKeys) {
  TempDir dir;
  MakeSmallBoard(dir).WriteTo(dir.path());
  const std::string usersPath = dir / "USERS.DAT";
  const std::string users = ReadFileBytes(usersPath);
  Options o;
  o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
  o.env["TOVRIX_LOG"] = "-";
  o.stdinClosed = o.stdoutClosed = o.stderrClosed = true;
  Process p(o);
  StartVisit(p);
  FirstKey(p, "\x1b[B");  // down to "Second"
  Keys(p, " ");           // join it
  const size_t mark = p.Caller().size();
  p.SendCaller("q");
  ASSERT_TRUE(p.WaitCaller("Save changes ", 5000, mark)) << p.Caller();

  // The save's first open is refused while another node holds the file; once it
  // has been tried, the node lets go, and the save opens it at the next attempt
  // (which is logged).
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, usersPath.c_str(), IN_OPEN), 0);
  HeldFile other(usersPath);
  ASSERT_TRUE(other.Held());
  p.SendCaller("Y\r");
  pollfd attempt{watch, POLLIN, 0};
  ASSERT_EQ(poll(&attempt, 1, 20000), 1) << "the save never tried the file";
  char event[sizeof(inotify_event) + 256];
  ASSERT_GT(read(watch, event, sizeof event), 0);
  close(watch);
  other.Release();

  ASSERT_EQ(p.Wait(), 0);
  // Joined "Second": its last-read word went from "not a member" to 0; not a
  // byte else changed, the sysop's record 0 included.
  std::string saved = users;
  const size_t word = kCaller * 1024 + UserRecord::kConfOffset + 3;
  saved[word] = 0;
  saved[word + 1] = 0;
  const std::string now = ReadFileBytes(usersPath);
  ASSERT_EQ(now.size(), saved.size());
  const auto diff = std::mismatch(now.begin(), now.end(), saved.begin());
  EXPECT_TRUE(diff.first == now.end())
      << "USERS.DAT differs from byte " << (diff.first - now.begin()) << ": "
      << now.substr(static_cast<size_t>(diff.first - now.begin()), 100);
}

}  // namespace
}  // namespace tovrix::e2e
