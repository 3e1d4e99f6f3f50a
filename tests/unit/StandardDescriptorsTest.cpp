#include "platform/unix/StandardDescriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tovrix {
namespace {

// In a child, since the test's own descriptors 0-2 must stay as they are: each
// closed one comes back as /dev/null, an open one is left as it was, and a file
// opened afterwards lands above them.
TEST(StandardDescriptors, ClosedOnesOpenOntoDevNull) {
  struct Case {
    const char* what;
    bool close0, close1, close2;
  };
  for (const Case& c :
       {Case{"all three", true, true, true}, Case{"output and error", false, true, true},
        Case{"input only", true, false, false}}) {
    SCOPED_TRACE(c.what);
    int keep[2];
    ASSERT_EQ(pipe(keep), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      // Standard output becomes a pipe's end, so that "left as it was" can be seen.
      if (!c.close1) dup2(keep[1], 1);
      if (c.close0) close(0);
      if (c.close1) close(1);
      if (c.close2) close(2);
      OpenClosedStandardDescriptors();
      int bad = 0;
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) bad |= 1 << fd;
        const bool closedBefore = fd == 0 ? c.close0 : fd == 1 ? c.close1 : c.close2;
        const bool devNull =
            S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
        if (closedBefore && !devNull) bad |= 8 << fd;
      }
      struct stat out {};
      if (!c.close1 && (fstat(1, &out) != 0 || !S_ISFIFO(out.st_mode))) bad |= 64;
      if (open("/dev/null", O_RDONLY) <= 2) bad |= 128;
      _exit(bad);
    }
    close(keep[0]);
    close(keep[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace tovrix
