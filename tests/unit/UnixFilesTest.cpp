#include "platform/unix/UnixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tovrix {
namespace {

// The lookup function holds this and hands out pointers into env_, so env_ has to outlive fs_.
// TearDown drops fs_ before it removes the tree, and the member order gives the same sequence on
// destruction.
class UnixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovrix-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    env_ = {{"TOVRIX_DRIVE_C", root_}};
    fs_ = std::make_unique<UnixFileSystem>([this](const char* name) -> const char* {
      auto it = env_.find(name);
      // A null pointer means the variable is unset. Otherwise the text belongs to the map entry
      // and is good only until that entry changes.
      return it == env_.end() ? nullptr : it->second.c_str();
    });
  }
  void TearDown() override {
    fs_.reset();
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  void Dir(const std::string& rel) const { ASSERT_EQ(mkdir(Path(rel).c_str(), 0755), 0) << rel; }
  void File(const std::string& rel, size_t size) const {
    std::ofstream f(Path(rel), std::ios::binary);
    f << std::string(size, 'x');
  }
  // Puts a directory's mtime well in the past, as for a board that has been up a while.
  void Age(const std::string& rel) const {
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), times, 0), 0);
  }

  std::string root_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<UnixFileSystem> fs_;
};

TEST_F(UnixFilesTest, ProbeFindsFilesTheWayDosNamesThem) {
  Dir("Vorn");
  Dir("Vorn/Msgs");
  Dir("DIR.GR");
  File("Vorn/USERS.DAT", 3072);
  File("Vorn/Msgs/mindex.01", 2);
  File("Vorn/BL5C0", 11);
  File("Vorn/BL5C0GR", 22);
  File("Vorn/bl7c0.x", 33);
  File("Vorn/EMPTY", 0);
  File("Vorn/.hidden", 5);
  File(".HIDDEN.GR", 5);
  ASSERT_EQ(mkfifo(Path("Vorn/PIPE").c_str(), 0600), 0);
  struct Case {
    std::string dos;
    int32_t size;
  };
  const std::vector<Case> cases = {
      {"C:\\Vorn\\USERS.DAT", 3072},
      {"c:\\VORN\\users.dat", 3072},
      {"C:/vorn/Users.Dat", 3072},
      {"\\VORN\\USERS.DAT", 3072},
      {root_ + "/Vorn/USERS.DAT", 3072},
      {"Q:" + root_ + "\\VORN\\USERS.DAT", 3072},  // a drive without a variable is "/"
      {"C:\\VORN\\MSGS\\MINDEX.01", 2},
      {"C:\\VORN\\BL5C0.", 11},
      {"C:\\VORN\\BL5C0GR", 22},
      {"C:\\VORN\\BL7C0.X", 33},
      {"C:\\VORN\\EMPTY", 0},
      {"C:\\VORN\\BL5C0?.", 11},
      {"C:\\VORN\\BL5C0*", 11},  // the first match in name order
      {"C:\\VORN\\B?7C0.*", 33},
      {"C:\\VORN\\*.DAT", 3072},
      {"C:\\VORN\\MSGS\\MINDEX.??", 2},
      {"C:\\VORN\\BL7C0.", -1},
      {"C:\\VORN\\MISSING", -1},
      {"C:\\NOWHERE\\USERS.DAT", -1},
      {"C:\\VORN", -1},  // a directory
      {"C:\\DIR.GR", -1},
      {"C:\\*.GR", -1},  // only a directory and a dot-file match
      {"C:\\VORN\\.hidden", -1},
      {"C:\\VORN\\PIPE", -1},
      {"C:\\VORN\\", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_->ProbeFileSize(c.dos), c.size) << c.dos;
}

// An information directory of 79 characters or more is cut, so its own tail
// becomes the name searched for; a tail full of '*' must still be answered at
// once, not after a search that backtracks through every split of a long name.
TEST_F(UnixFilesTest, ProbeWithAPatternFullOfStarsAnswersAtOnce) {
  Dir("Info");
  File("Info/" + std::string(200, 'a') + "b", 7);
  File("Info/" + std::string(200, 'a'), 5);
  std::string stars;
  for (int i = 0; i < 35; ++i) stars += "*A";
  struct Case {
    std::string pattern;
    int32_t size;
  };
  const std::vector<Case> cases = {
      {stars + "*B", 7}, {stars + "*C", -1},
      {stars + "*", 5},  // name order: the shorter name comes first
      {stars + "?", 5},  {"*?" + stars + "?*B", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fs_->ProbeFileSize("C:\\INFO\\" + c.pattern), c.size) << c.pattern;
}

TEST_F(UnixFilesTest, RelativePathsStartAtTheCurrentDirectory) {
  Dir("Node1");
  File("Node1/TX.CFG", 7);
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(Path("Node1").c_str()), 0);
  // Both results are kept and checked only after the old directory is restored, since the current
  // directory belongs to the whole process and this one is removed in TearDown.
  const int32_t plain = fs_->ProbeFileSize("tx.cfg");
  // Climbs out to the root and comes back in, so the capitals of NODE1 have to be matched to Node1
  // on the way.
  const int32_t dotted = fs_->ProbeFileSize("..\\NODE1\\TX.CFG");
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(plain, 7);
  EXPECT_EQ(dotted, 7);
}

TEST_F(UnixFilesTest, OpenOfAMissingFileOrDirectoryIsNotFound) {
  Dir("Vorn");
  File("Vorn/CONFIG.DAT", 10);
  FileId id = -1;
  EXPECT_EQ(fs_->Open("C:\\VORN\\NOPE.DAT", kModeReadDenyWrite, id), kDosFileNotFound);
  // For an open, a missing directory gives the same code as a missing file. Create tells them
  // apart and reports kDosPathNotFound.
  EXPECT_EQ(fs_->Open("C:\\NOPE\\CONFIG.DAT", kModeReadDenyWrite, id), kDosFileNotFound);
  EXPECT_EQ(fs_->OpenText("C:\\VORN\\NOPE.DAT", id), kDosFileNotFound);
  EXPECT_EQ(fs_->Open("C:\\VORN", kModeReadDenyWrite, id), kDosFileNotFound);
  ASSERT_EQ(fs_->Open("c:\\vorn\\config.dat", kModeReadDenyWrite, id), kDosOk);
  EXPECT_EQ(fs_->Close(id), 0);
  EXPECT_EQ(fs_->Close(id), EBADF);  // closing twice never closes somebody else's fd
}

// Runs body in a child that must finish within a few seconds: an open that waits
// for good then fails the test instead of hanging it. The child's exit code is
// body's result; -1 means it was stopped.
int WithinSeconds(unsigned seconds, const std::function<int()>& body) {
  // Empties the stdio buffers first, so that the child does not inherit pending output that could
  // then appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM ends the child by default, even inside a blocked open, and the parent then sees no
    // normal exit and returns -1. Only the low eight bits of an exit code arrive, so body's
    // results must lie between 0 and 255.
    alarm(seconds);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UnixFilesTest, SomethingSwappedInAfterTheSearchIsNeitherOpenedNorWaitedFor) {
  Dir("Vorn");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Swap {
    const char* what;
    std::function<void(const std::string&)> make;  // puts it at the given path
  };
  const std::vector<Swap> swaps = {
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
      {"a link to a FIFO",
       [this](const std::string& p) { (void)!symlink(Path("fifo").c_str(), p.c_str()); }},
      {"a link to /dev/zero", [](const std::string& p) { (void)!symlink("/dev/zero", p.c_str()); }},
      {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }},
  };
  struct Opening {
    const char* what;
    std::function<int(UnixFileSystem&, FileId&)> open;
  };
  const std::vector<Opening> openings = {
      {"read, deny write",
       [](UnixFileSystem& fs, FileId& id) {
         return fs.Open("C:\\VORN\\FILE", kModeReadDenyWrite, id);
       }},
      {"exclusive",
       [](UnixFileSystem& fs, FileId& id) {
         return fs.Open("C:\\VORN\\FILE", kModeReadWriteExclusive, id);
       }},
      {"text", [](UnixFileSystem& fs, FileId& id) { return fs.OpenText("C:\\VORN\\FILE", id); }},
      {"create", [](UnixFileSystem& fs, FileId& id) { return fs.Create("C:\\VORN\\NEW", id); }},
  };
  for (const Swap& swap : swaps) {
    for (const Opening& o : openings) {
      SCOPED_TRACE(std::string(o.what) + " of " + swap.what);
      File("Vorn/FILE", 10);
      fs_->SetBeforeOpen([&](const std::string& linuxPath) {
        std::remove(linuxPath.c_str());
        rmdir(linuxPath.c_str());
        swap.make(linuxPath);
      });
      const int rc = WithinSeconds(3, [&] {
        FileId id = -1;
        return o.open(*fs_, id);
      });
      EXPECT_NE(rc, -1) << "the open waited";
      EXPECT_NE(rc, kDosOk);
      if (std::string(o.what) != "create") {
        EXPECT_EQ(rc, kDosFileNotFound) << "as if it were missing";
      }
      fs_->SetBeforeOpen(nullptr);
      for (const char* name : {"Vorn/FILE", "Vorn/NEW"}) {
        std::remove(Path(name).c_str());
        rmdir(Path(name).c_str());
      }
    }
  }
}

// Opening with O_NONBLOCK is the usual way to avoid waiting on a FIFO, but the flag must be gone
// once the caller has the handle. The test passes the FileId straight to fcntl, so it relies on a
// FileId being the descriptor itself.
TEST_F(UnixFilesTest, AnOpenedFileKeepsBlockingTransfers) {
  File("DATA", 10);
  FileId id = -1;
  ASSERT_EQ(fs_->Open("C:\\DATA", kModeReadDenyWrite, id), kDosOk);
  EXPECT_EQ(fcntl(id, F_GETFL) & O_NONBLOCK, 0);
  fs_->Close(id);
  ASSERT_EQ(fs_->OpenText("C:\\DATA", id), kDosOk);
  EXPECT_EQ(fcntl(id, F_GETFL) & O_NONBLOCK, 0);
  fs_->Close(id);
}

// Files of several gigabytes, made sparse so that they cost nothing.
TEST_F(UnixFilesTest, TheSearchAndAnOpenFileShareOneSizeLimit) {
  struct Case {
    const char* what;
    uint64_t size;
    int32_t probe;
    int sizeError;
  };
  const uint64_t gib = 1ull << 30;
  // Sizes beyond 32 bits are chosen for what cutting them would give: 4 GiB and 16 GiB would look
  // empty, and 4 GiB plus 2 would look like a file of 2 bytes. The limit must be tested before the
  // size is narrowed.
  const std::vector<Case> cases = {
      {"the largest handled", kMaxFileSize, INT32_MAX, 0},
      {"one byte more", uint64_t{kMaxFileSize} + 1, -1, EOVERFLOW},
      {"4 GiB", 4 * gib, -1, EOVERFLOW},
      {"4 GiB and a word", 4 * gib + 2, -1, EOVERFLOW},
      {"16 GiB", 16 * gib, -1, EOVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewrites the file from the round before down to two bytes; truncate then extends it with a
    // hole, so the start still reads "xx".
    File("BIG", 2);
    ASSERT_EQ(truncate(Path("BIG").c_str(), static_cast<off_t>(c.size)), 0);
    EXPECT_EQ(fs_->ProbeFileSize("C:\\BIG"), c.probe);
    // The same limit has to hold when the file is found through a pattern instead of its exact
    // name.
    EXPECT_EQ(fs_->ProbeFileSize("C:\\B?G"), c.probe);
    // An open file that has grown past the limit still reads from its start.
    FileId id = -1;
    ASSERT_EQ(fs_->Open("C:\\BIG", kModeReadDenyWrite, id), kDosOk);
    uint32_t size = 0, pos = 0;
    EXPECT_EQ(fs_->Size(id, size), c.sizeError);
    if (c.sizeError == 0) {
      EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(fs_->SeekEnd(id, pos), c.sizeError);
    // The failed SeekEnd must leave the handle usable: an absolute seek and a read still work on
    // it.
    EXPECT_EQ(fs_->Seek(id, 0), 0);
    char two[2] = {0, 0};
    size_t got = 0;
    EXPECT_EQ(fs_->Read(id, two, 2, got), 0);
    EXPECT_EQ(std::string(two, got), "xx");
    EXPECT_EQ(fs_->Close(id), 0);
  }
}

TEST_F(UnixFilesTest, ListingIsReadOnceAndStillSeesNewFiles) {
  Dir("Big");
  for (int i = 0; i < 300; ++i) File("Big/F" + std::to_string(i), 1);
  File("Big/MiXeD.Txt", 4);
  Age("Big");

  EXPECT_EQ(fs_->ProbeFileSize("C:\\Big\\F7"), 1);
  EXPECT_EQ(fs_->ListingReads(), 0) << "an exact name needs no listing";
  for (int i = 0; i < 226; ++i)
    EXPECT_EQ(fs_->ProbeFileSize("C:\\Big\\BL" + std::to_string(i) + "C0GR"), -1);
  EXPECT_EQ(fs_->ProbeFileSize("C:\\Big\\MIXED.TXT"), 4);
  EXPECT_EQ(fs_->ListingReads(), 1);

  // In neither upper nor lower case, so only the listing finds it.
  File("Big/Later.gr", 9);
  EXPECT_EQ(fs_->ProbeFileSize("C:\\Big\\LATER.GR"), 9);
  EXPECT_EQ(fs_->ListingReads(), 2);
}

// What a look-up costs: a name found as given takes one stat and nothing else, a
// name on disk in upper or lower case one more look each, and only a name in
// some other case, or none, a listing of its directory.
TEST_F(UnixFilesTest, NamesInOneCaseAreFoundWithoutAListing) {
  Dir("Vorn");
  File("Vorn/MINDEX.01", 1);
  File("Vorn/mindex.02", 2);
  File("Vorn/Mindex.03", 3);
  Age("Vorn");
  struct Case {
    std::string dos;
    int32_t size;
    int stats, listings;
  };
  const std::vector<Case> cases = {
      {"C:\\Vorn\\MINDEX.01", 1, 1, 0},
      {"C:\\Vorn\\mindex.01", 1, 2, 0},  // its upper case
      {"C:\\Vorn\\MINDEX.02", 2, 2, 0},  // its lower case
      {"C:\\Vorn\\MINDEX.03", 3, 4, 1},  // the listing's
      {"C:\\Vorn\\MINDEX.04", -1, 3, 1},
      {"C:\\Vorn\\MINDEX.01.", 1, 2, 0},  // the name with its dot, then without
      {"C:\\VORN\\MINDEX.01", 1, 8, 1},   // the directory in another case: its search
  };
  for (const Case& c : cases) {
    UnixFileSystem fs([this](const char* name) -> const char* {
      return std::string(name) == "TOVRIX_DRIVE_C" ? root_.c_str() : nullptr;
    });
    EXPECT_EQ(fs.ProbeFileSize(c.dos), c.size) << c.dos;
    EXPECT_EQ(fs.StatCalls(), c.stats) << c.dos;
    EXPECT_EQ(fs.ListingReads(), c.listings) << c.dos;
  }
}

// Nothing a look-up learnt is trusted by the next one: other nodes make and
// remove files all through a visit.
TEST_F(UnixFilesTest, EveryLookUpSeesTheFilesAsTheyAreNow) {
  Dir("Vorn");
  Age("Vorn");
  const std::string dos = "C:\\Vorn\\MINDEX.01";
  EXPECT_EQ(fs_->ProbeFileSize(dos), -1);
  File("Vorn/mindex.01", 2);
  EXPECT_EQ(fs_->ProbeFileSize(dos), 2);
  File("Vorn/MINDEX.01", 1);
  EXPECT_EQ(fs_->ProbeFileSize(dos), 1);
  ASSERT_EQ(unlink(Path("Vorn/MINDEX.01").c_str()), 0);
  EXPECT_EQ(fs_->ProbeFileSize(dos), 2);
  ASSERT_EQ(unlink(Path("Vorn/mindex.01").c_str()), 0);
  EXPECT_EQ(fs_->ProbeFileSize(dos), -1);
}

TEST_F(UnixFilesTest, FileCreatedRightAfterAListingIsFound) {
  // The directory changed a moment ago, so a file made now may get the very same
  // mtime from the kernel's coarse clock; put the old mtime back to make sure.
  Dir("Fresh");
  File("Fresh/ONE", 1);
  struct stat before {};
  ASSERT_EQ(stat(Path("Fresh").c_str(), &before), 0);
  // This miss makes the file system read the listing while "two" does not exist yet, so a listing
  // kept too long would go on answering -1.
  EXPECT_EQ(fs_->ProbeFileSize("C:\\FRESH\\TWO"), -1);
  File("Fresh/two", 2);
  // Within a few milliseconds the old listing may still answer; after that the
  // new file must be seen although the directory's mtime did not move.
  usleep(20 * 1000);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("Fresh").c_str(), times, 0), 0);
  EXPECT_EQ(fs_->ProbeFileSize("C:\\FRESH\\TWO"), 2);
}

TEST_F(UnixFilesTest, SharingModesBetweenTwoOpens) {
  File("USERS.DAT", 2048);
  struct Case {
    uint8_t first, second;
    int expected;
  };
  // Only two readers that both deny writing can share the file; an exclusive open clashes in
  // either order.
  const std::vector<Case> cases = {
      {kModeReadDenyWrite, kModeReadDenyWrite, kDosOk},
      {kModeReadDenyWrite, kModeReadWriteExclusive, kDosSharingViolation},
      {kModeReadWriteExclusive, kModeReadDenyWrite, kDosSharingViolation},
      {kModeReadWriteExclusive, kModeReadWriteExclusive, kDosSharingViolation},
  };
  for (const Case& c : cases) {
    FileId a = -1, b = -1;
    ASSERT_EQ(fs_->Open("C:\\USERS.DAT", c.first, a), kDosOk);
    // The other spelling must reach the same lock, which belongs to the file and not to the name.
    // Both opens come from one process, where classic fcntl record locks would not conflict, so
    // the refusal has to work between two handles.
    EXPECT_EQ(fs_->Open("C:\\users.dat", c.second, b), c.expected)
        << int(c.first) << " then " << int(c.second);
    if (c.expected == kDosOk) {
      EXPECT_EQ(fs_->Close(b), 0);
    }
    EXPECT_EQ(fs_->Close(a), 0);
    // Released: the second mode opens now.
    ASSERT_EQ(fs_->Open("C:\\USERS.DAT", c.second, b), kDosOk);
    EXPECT_EQ(fs_->Close(b), 0);
  }
  // A text open takes no lock and is never refused.
  FileId x = -1, t = -1;
  ASSERT_EQ(fs_->Open("C:\\USERS.DAT", kModeReadWriteExclusive, x), kDosOk);
  EXPECT_EQ(fs_->OpenText("C:\\USERS.DAT", t), kDosOk);
  fs_->Close(t);
  fs_->Close(x);
}

TEST_F(UnixFilesTest, AnotherProcessHoldingTheFileLocksUsOutUntilItLetsGo) {
  File("USERS.DAT", 1024);
  // The child reports on ready once it has tried its open and then sleeps on release, so the
  // parent's attempts fall while the lock is held, without any timing.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // This lookup answers every name with the root, so the child needs nothing from the parent's
    // fs_.
    UnixFileSystem own([this](const char*) -> const char* { return root_.c_str(); });
    FileId id = -1;
    const char ok = own.Open("C:\\USERS.DAT", kModeReadWriteExclusive, id) == kDosOk ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    own.Close(id);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  FileId id = -1;
  EXPECT_EQ(fs_->Open("C:\\USERS.DAT", kModeReadWriteExclusive, id), kDosSharingViolation);
  EXPECT_EQ(fs_->Open("C:\\USERS.DAT", kModeReadDenyWrite, id), kDosSharingViolation);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  // Waiting for the exit guarantees that the child has closed the file before the last open is
  // tried.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(fs_->Open("C:\\USERS.DAT", kModeReadWriteExclusive, id), kDosOk);
  fs_->Close(id);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(UnixFilesTest, TransfersPositionAndSize) {
  File("DATA", 3500);
  FileId id = -1;
  ASSERT_EQ(fs_->Open("C:\\DATA", kModeReadWriteExclusive, id), kDosOk);
  uint32_t size = 0, pos = 0;
  EXPECT_EQ(fs_->Size(id, size), 0);
  EXPECT_EQ(size, 3500u);
  std::vector<char> buf(1024, '-');
  size_t got = 0;
  // 3072 is the start of the fourth 1024-byte block, and 3500 - 3072 leaves 428 bytes. A short
  // read at the end is no error, and buf[428] must still hold its '-', so nothing is written past
  // the bytes counted.
  EXPECT_EQ(fs_->Seek(id, 3072), 0);
  EXPECT_EQ(fs_->Read(id, buf.data(), buf.size(), got), 0);
  EXPECT_EQ(got, 428u);
  EXPECT_EQ(buf[428], '-');
  EXPECT_EQ(fs_->Tell(id, pos), 0);
  EXPECT_EQ(pos, 3500u);
  // Seeking past the end is allowed and reads as zero bytes. It does not lengthen the file either:
  // SeekEnd still gives 3500 below.
  EXPECT_EQ(fs_->Seek(id, 9000), 0);
  EXPECT_EQ(fs_->Read(id, buf.data(), buf.size(), got), 0);
  EXPECT_EQ(got, 0u);

  size_t put = 0;
  EXPECT_EQ(fs_->SeekEnd(id, pos), 0);
  EXPECT_EQ(pos, 3500u);
  EXPECT_EQ(fs_->Write(id, "abc", 3, put), 0);
  EXPECT_EQ(put, 3u);
  EXPECT_EQ(fs_->Size(id, size), 0);
  EXPECT_EQ(size, 3503u);
  EXPECT_EQ(fs_->Close(id), 0);

  EXPECT_EQ(fs_->Seek(12345, 0), EBADF);
  EXPECT_EQ(fs_->Read(12345, buf.data(), 1, got), EBADF);
  EXPECT_EQ(fs_->Write(12345, "a", 1, put), EBADF);
}

TEST_F(UnixFilesTest, ReadGathersShortKernelReads) {
  // A pipe hands data over in pieces; none of them is the end of the file.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(p[0]);
    for (int i = 0; i < 4; ++i) {
      (void)!write(p[1], "0123456789", 10);
      usleep(20000);
    }
    _exit(0);
  }
  // The parent must give up its writing end, or the pipe would never report its end after the
  // child has gone and a read that wants more would hang.
  close(p[1]);
  // Put the pipe behind a handle the file layer knows.
  File("X", 1);
  FileId id = -1;
  ASSERT_EQ(fs_->OpenText("C:\\X", id), kDosOk);
  // Replaces the open file behind id with the pipe and keeps the number. The child's writes of 10
  // bytes come about 20 ms apart, so one kernel read usually returns less than 40 and Read has to
  // go on until the buffer is full.
  ASSERT_EQ(dup2(p[0], id), id);
  char buf[40];
  size_t got = 0;
  EXPECT_EQ(fs_->Read(id, buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 40u);
  fs_->Close(id);
  close(p[0]);
  waitpid(child, nullptr, 0);
}

TEST_F(UnixFilesTest, CreateMakesAnEmptyFileAndNeverTruncates) {
  Dir("Vorn");
  // Fixes the permissions the test expects, whatever mask it was started with: 0666 less 022 is
  // 0644. The mask applies to the whole process, so it is put back before the checks.
  const mode_t mask = umask(022);
  FileId id = -1;
  ASSERT_EQ(fs_->Create("C:\\VORN\\USERS.DAT", id), kDosOk);
  size_t put = 0;
  EXPECT_EQ(fs_->Write(id, "data", 4, put), 0);
  EXPECT_EQ(fs_->Close(id), 0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(Path("Vorn/USERS.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Another node got there first: the create fails and the data stays.
  EXPECT_NE(fs_->Create("c:\\vorn\\users.dat", id), kDosOk);
  // Still the four bytes of "data". The lower-case name must also be recognised as this file, or a
  // case-sensitive disk would get a second one beside it.
  EXPECT_EQ(fs_->ProbeFileSize("C:\\VORN\\USERS.DAT"), 4);
  EXPECT_EQ(fs_->Create("C:\\NOPE\\USERS.DAT", id), kDosPathNotFound);
}

}  // namespace
}  // namespace tovrix
