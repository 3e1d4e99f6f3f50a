// What the file system says about a DOS name that found no file or did not open:
// where on this machine it led, and why, in words a sysop can act on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/unix/UnixFiles.h"

namespace tovrix {
namespace {

// Gives each test its own small directory tree under /tmp and a UnixFileSystem whose environment
// the test chooses, so that the drive variables of the machine running the tests have no effect.
// The directory c serves as drive C when a test maps it.
class FileFailureTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char tmpl[] = "/tmp/tovrix-why-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(mkdir((root_ + "/c").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/c/bbs").c_str(), 0755), 0);
    // A directory whose name looks like a file's, for the "Is a directory" case.
    ASSERT_EQ(mkdir((root_ + "/c/bbs/USERS.DAT.d").c_str(), 0755), 0);
    std::ofstream(root_ + "/c/bbs/USERS.DAT") << "u";
    std::ofstream(root_ + "/c/bbs/.hidden") << "h";
    std::ofstream(root_ + "/c/plain") << "p";
  }
  // Also removes a file left with mode 0, since deleting needs write permission on the directory
  // and not on the file.
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }

  // The look-up reads env_ whenever it is called and hands out pointers into its strings, so the
  // map lives in the fixture and must not change while a file system made here is in use. A second
  // call replaces the environment of an earlier one as well. A name not in the map gives null, as
  // getenv does for an unset variable.
  std::unique_ptr<UnixFileSystem> Files(std::map<std::string, std::string> env) {
    env_ = std::move(env);
    return std::make_unique<UnixFileSystem>([this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    });
  }

  std::string root_;
  std::map<std::string, std::string> env_;
};

TEST_F(FileFailureTextTest, NotFoundSaysWhereTheLookUpStopped) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string c = root_ + "/c";
  struct Case {
    const char* dosPath;
    bool driveSet;
    std::string linuxPath;
    std::string reason;
  };
  // The expected path has the spelling found on disk as far as the search got, then the rest as
  // asked: in "c:\\bbs\\inf\\BL7C0.GR" bbs is found and inf is not. With no drive set the path
  // starts at the root directory, and a name without drive or slash starts at the working
  // directory.
  const std::vector<Case> cases = {
      // The case: the board names drive C, and nobody said where it is.
      {"C:\\NOPE-BBS\\USERS.DAT", false, "/NOPE-BBS/USERS.DAT",
       "No such file or directory (no directory NOPE-BBS in /; is TOVRIX_DRIVE_C set?)"},
      {"\\NOPE-BBS\\USERS.DAT", false, "/NOPE-BBS/USERS.DAT",
       "No such file or directory (no directory NOPE-BBS in /; is TOVRIX_DRIVE_C set?)"},
      {"C:\\BBS\\MINDEX.07", true, c + "/bbs/MINDEX.07", "No such file or directory"},
      {"c:\\bbs\\inf\\BL7C0.GR", true, c + "/bbs/inf/BL7C0.GR",
       "No such file or directory (no directory inf in " + c + "/bbs)"},
      {"C:\\PLAIN\\USERS.DAT", true, c + "/plain/USERS.DAT",
       "Not a directory (" + c + "/plain is not a directory)"},
      {"C:\\BBS\\USERS.DAT.D", true, c + "/bbs/USERS.DAT.d", "Is a directory"},
      {"C:\\BBS\\.hidden", true, c + "/bbs/.hidden",
       "No such file or directory (names starting with a dot are hidden)"},
      {"C:\\BBS\\BL*.GR", true, c + "/bbs/BL*.GR",
       "No such file or directory (no regular file matches)"},
      {"/no-such-dir-here/USERS.DAT", true, "/no-such-dir-here/USERS.DAT",
       "No such file or directory (no directory no-such-dir-here in /)"},
      {"NOPE.DAT", true, std::string(cwd) + "/NOPE.DAT", "No such file or directory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dosPath);
    auto fs = Files(k.driveSet ? std::map<std::string, std::string>{{"TOVRIX_DRIVE_C", c}}
                               : std::map<std::string, std::string>{});
    EXPECT_EQ(fs->ProbeFileSize(k.dosPath), -1);
    // Kept as a copy, because the open below records a failure of its own.
    const FileFailure probe = fs->LastFailure();
    EXPECT_EQ(probe.linuxPath, k.linuxPath);
    EXPECT_EQ(probe.reason, k.reason);
    // An open of the same name says the same.
    FileId id = -1;
    EXPECT_NE(fs->Open(k.dosPath, kModeReadDenyWrite, id), kDosOk);
    EXPECT_EQ(fs->LastFailure().reason, k.reason);
    EXPECT_EQ(fs->LastFailure().linuxPath, k.linuxPath);
  }
}

TEST_F(FileFailureTextTest, ADriveMappedToNothingIsNamed) {
  struct Case {
    std::string drive;
    std::string reason;
  };
  const std::string file = root_ + "/c/plain";
  const std::vector<Case> cases = {
      {root_ + "/gone",
       "No such file or directory (TOVRIX_DRIVE_D=" + root_ + "/gone does not exist)"},
      {file, "Not a directory (TOVRIX_DRIVE_D=" + file + " is not a directory)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.drive);
    auto fs = Files({{"TOVRIX_DRIVE_D", k.drive}});
    FileId id = -1;
    EXPECT_EQ(fs->Create("D:\\BBS\\USERS.DAT", id), kDosPathNotFound);
    // Nothing was found below the drive, so BBS keeps the case it was asked in, and the reason
    // names the drive setting instead of the missing directory.
    EXPECT_EQ(fs->LastFailure().linuxPath, k.drive + "/BBS/USERS.DAT");
    EXPECT_EQ(fs->LastFailure().reason, k.reason);
  }
}

TEST_F(FileFailureTextTest, ARefusedOpenNamesTheFileItFoundAndTheSystemsReason) {
  auto fs = Files({{"TOVRIX_DRIVE_C", root_ + "/c"}});
  const std::string users = root_ + "/c/bbs/USERS.DAT";
  // Another node holds the file exclusively.
  const int other = open(users.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  // The zeroed start and length make the lock cover the whole file, and this kind of lock requires
  // a zero l_pid.
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  // An open file description lock conflicts with other opens even inside one process, so this test
  // can play the other node. A plain F_SETLK lock belongs to the process and would not keep its
  // own second open out.
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lk), 0);
  FileId id = -1;
  EXPECT_EQ(fs->Open("C:\\BBS\\USERS.DAT", kModeReadDenyWrite, id), kDosSharingViolation);
  EXPECT_EQ(fs->LastFailure().linuxPath, users);
  EXPECT_EQ(fs->LastFailure().reason,
            "locked by another process (Resource temporarily unavailable)");
  EXPECT_EQ(fs->LastFailure().err, EAGAIN);
  // Closing the only descriptor of this open releases the lock, so the steps below meet no sharing
  // violation.
  close(other);

  // Not ours to read (a root test process reads everything, so only when it cannot).
  ASSERT_EQ(chmod(users.c_str(), 0), 0);
  if (access(users.c_str(), R_OK) != 0) {
    EXPECT_EQ(fs->OpenText("C:\\BBS\\USERS.DAT", id), kDosAccessDenied);
    EXPECT_EQ(fs->LastFailure().reason, "Permission denied");
    EXPECT_EQ(fs->LastFailure().err, EACCES);
  }
  // Created by another node a moment before our create.
  EXPECT_EQ(fs->Create("C:\\BBS\\USERS.DAT", id), kDosAccessDenied);
  EXPECT_EQ(fs->LastFailure().linuxPath, users);
  EXPECT_EQ(fs->LastFailure().reason, "File exists");
}

}  // namespace
}  // namespace tovrix
