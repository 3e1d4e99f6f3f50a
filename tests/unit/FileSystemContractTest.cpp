// One table of file-system cases, run against the in-memory fake and against the
// Linux file system on a temporary drive C: every case must give the same answer
// on both, so that what the unit tests prove on the fake holds on a real board.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "platform/unix/UnixFiles.h"
#include "tests/support/BindfsMount.h"

namespace tovrix {
namespace {

// A drive C under test, and what a test does to it from outside the program: lay
// out files and directories by their exact names, as a sysop does on Linux, and
// hold a file as another node does.
class Tree {
 public:
  virtual ~Tree() = default;
  virtual FileSystem& Files() = 0;
  virtual void Put(const std::string& dosPath, const std::string& bytes) = 0;
  // A file larger than the program handles; it reads as zeros.
  virtual void PutLarge(const std::string& dosPath, uint64_t size) = 0;
  virtual void Directory(const std::string& dosPath) = 0;
  // Another node holds the file exclusively.
  virtual void Hold(const std::string& dosPath) = 0;
  // The bytes of the file of exactly that name.
  virtual std::string Bytes(const std::string& dosPath) = 0;
  // A failure's path with the drive's own directory taken off ("/BBS/X").
  virtual std::string OnDrive(const std::string& linuxPath) const = 0;
  // Why this tree cannot be had on this machine; empty when it is there.
  virtual std::string WhyUnavailable() const { return ""; }
};

class FakeTree : public Tree {
 public:
  FakeTree() = default;
  explicit FakeTree(bool locksExclude) { fs_.locksExclude = locksExclude; }
  FileSystem& Files() override { return fs_; }
  void Put(const std::string& p, const std::string& bytes) override { fs_.Put(p, bytes); }
  void PutLarge(const std::string& p, uint64_t size) override {
    fs_.PutVirtual(p, size, std::string(1, '\0'));
  }
  void Directory(const std::string& p) override { fs_.MakeDirectory(p); }
  void Hold(const std::string& p) override { fs_.HoldForever(p); }
  std::string Bytes(const std::string& p) override { return fs_.Get(p); }
  std::string OnDrive(const std::string& path) const override {
    return path.rfind("C:", 0) == 0 ? path.substr(2) : "(not on drive C) " + path;
  }

 protected:
  FakeFileSystem& files() { return fs_; }

 private:
  FakeClock clock_;
  FakeFileSystem fs_{clock_};
};

class LinuxTree : public Tree {
 public:
  LinuxTree() : LinuxTree("") {}
  // Drive C is the directory sub under a temporary one, or that directory itself.
  explicit LinuxTree(const std::string& sub) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovrix-contract-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    top_ = tmpl;
    root_ = top_ + sub;
    disk_ = root_;
    std::filesystem::create_directories(root_);
    fs_ = std::make_unique<UnixFileSystem>([this](const char* name) -> const char* {
      return std::string(name) == "TOVRIX_DRIVE_C" ? root_.c_str() : nullptr;
    });
  }
  ~LinuxTree() override {
    fs_.reset();
    for (int fd : held_) close(fd);
    mount_.reset();
    std::error_code ec;
    std::filesystem::remove_all(top_, ec);
  }
  FileSystem& Files() override { return *fs_; }
  void Put(const std::string& p, const std::string& bytes) override {
    std::filesystem::create_directories(std::filesystem::path(Linux(p)).parent_path());
    std::ofstream(Linux(p), std::ios::binary) << bytes;
  }
  void PutLarge(const std::string& p, uint64_t size) override {
    Put(p, "");
    ASSERT_EQ(truncate(Linux(p).c_str(), static_cast<off_t>(size)), 0);
  }
  void Directory(const std::string& p) override { std::filesystem::create_directories(Linux(p)); }
  void Hold(const std::string& p) override {
    const int fd = open(Linux(p).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << p;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lk), 0);
    held_.push_back(fd);
  }
  std::string Bytes(const std::string& p) override {
    std::ifstream in(Linux(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string OnDrive(const std::string& path) const override {
    return path.rfind(root_, 0) == 0 ? path.substr(root_.size()) : "(not on drive C) " + path;
  }
  std::string WhyUnavailable() const override {
    return mount_ && !mount_->Mounted() ? mount_->WhyNot() : "";
  }

 protected:
  // Drive C becomes a bindfs mount, with these options, of a directory "disk"
  // beside it. The test's own hands then lay out and read files on that disk,
  // which a read-only mount would refuse.
  void MountFromDisk(const std::vector<std::string>& options) {
    disk_ = top_ + "/disk";
    std::filesystem::create_directories(disk_);
    mount_ = std::make_unique<testing::BindfsMount>(disk_, root_, options);
  }

 private:
  // "C:\BBS\X" as a path where the test's hands reach it.
  std::string Linux(const std::string& dosPath) const {
    std::string rest = dosPath.substr(2);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return disk_ + rest;
  }
  std::string top_, root_;
  std::string disk_;  // where the test's own hands put files: drive C, or the disk beneath it
  std::unique_ptr<UnixFileSystem> fs_;
  std::vector<int> held_;
  std::unique_ptr<testing::BindfsMount> mount_;
};

constexpr uint8_t kRead = kModeReadDenyWrite;
constexpr uint8_t kWrite = kModeReadWriteExclusive;
constexpr uint8_t kReadWriteNoSharing = 0x02;  // compatibility mode: no lock at all

// The board every case starts from.
void LayBoard(Tree& t) {
  t.Put("C:\\BBS\\USERS.DAT", std::string(1024, 'u'));
  t.Put("C:\\BBS\\mindex.07", "ab");
  t.Put("C:\\BBS\\BL5C0", "five!");
  t.Put("C:\\BBS\\BL5C0.GR", "graphic");
  t.Put("C:\\BBS\\BL12C0.A", "ninebytes");
  t.Put("C:\\BBS\\.HIDDEN", "dot");
  t.Put("C:\\BBS\\EMPTY", "");
  t.Put("C:\\BBS\\Z.DAT", std::string(13, 'z'));
  t.Put("C:\\BBS\\a.dat", std::string(11, 'a'));
  t.Put("C:\\BBS\\Msgs\\NOTE.TXT", "note");
  t.Directory("C:\\BBS\\SUB");
  t.Directory("C:\\BBS\\NOTES.GR");
  t.PutLarge("C:\\BBS\\BIG.DAT", uint64_t{kMaxFileSize} + 1);
  t.Put("C:\\TEN", "0123456789");
}

template <typename T>
class FileSystemContract : public ::testing::Test {
 protected:
  // A fresh board for each case, so that no case sees another's files or locks.
  static std::unique_ptr<Tree> Fresh() {
    auto t = std::make_unique<T>();
    LayBoard(*t);
    return t;
  }
};

// The fakes are "Fake", the plain Linux tree "Linux" and a mount "Bindfs".
struct TreeNames {
  template <typename T>
  static std::string GetName(int) {
    if constexpr (std::is_base_of_v<FakeTree, T>) return "Fake";
    return std::is_same_v<T, LinuxTree> ? "Linux" : "Bindfs";
  }
};
using Trees = ::testing::Types<FakeTree, LinuxTree>;
TYPED_TEST_SUITE(FileSystemContract, Trees, TreeNames);

TYPED_TEST(FileSystemContract, TheSearchFindsWhatDosWouldFind) {
  struct Case {
    const char* path;
    int32_t size;
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\USERS.DAT", 1024},
      {"c:\\bbs\\users.dat", 1024},  // case folded, directory and file
      {"C:/BBS/USERS.DAT", 1024},
      {"\\BBS\\USERS.DAT", 1024},  // a leading '\' is drive C
      {"C:\\BBS\\.\\SUB\\..\\USERS.DAT", 1024},
      {"C:\\BBS\\MINDEX.07", 2},  // lower case on disk
      {"C:\\BBS\\MSGS\\note.txt", 4},
      {"C:\\BBS\\BL5C0.", 5},  // a trailing dot: no extension
      {"C:\\BBS\\BL5C0", 5},
      {"C:\\BBS\\BL5C0.GR", 7},
      {"C:\\BBS\\BL7C0.", -1},
      {"C:\\BBS\\BL5C0.*", 5},  // the first match in name order
      {"C:\\BBS\\BL5C0?.", 5},  // a trailing '?' also matches nothing
      {"C:\\BBS\\BL?C0.GR", 7},
      {"C:\\BBS\\BL*.A", 9},
      {"C:\\BBS\\?.DAT", 13},  // name order is byte order: Z.DAT before a.dat
      {"C:\\BBS\\*", 5},       // no dot: names without an extension only
      {"C:\\BBS\\EMPTY", 0},
      {"C:\\BBS\\.HIDDEN", -1},
      {"C:\\BBS\\*.HIDDEN", -1},
      {"C:\\BBS\\SUB", -1},  // a directory
      {"C:\\BBS\\NOTES.GR", -1},
      {"C:\\BBS\\NOTES.*", -1},  // only a directory matches
      {"C:\\BBS\\NOFILE", -1},
      {"C:\\NODIR\\USERS.DAT", -1},
      {"C:\\BBS\\USERS.DAT\\X", -1},  // a file on the way
      {"C:\\BBS\\", -1},
      {"C:", -1},
      {"", -1},
      {"C:\\BBS\\BIG.DAT", -1},  // past the size limit
  };
  for (const Case& c : cases) {
    auto t = TestFixture::Fresh();
    EXPECT_EQ(t->Files().ProbeFileSize(c.path), c.size) << c.path;
  }
}

// Where several names on disk differ only in case, every look-up finds the same
// one, whatever the order in which a directory lists them: the name as given,
// then upper case, then lower case, then the first other in byte order.
TYPED_TEST(FileSystemContract, OfSeveralCasesOfANameTheSameOneWins) {
  struct Case {
    std::vector<std::string> files;  // each holds as many bytes as its place in the list, plus one
    std::vector<std::string> dirs;
    const char* path;
    int32_t size;
  };
  const std::vector<Case> cases = {
      {{"C:\\V\\Mindex.05", "C:\\V\\mindex.05", "C:\\V\\MINDEX.05"}, {}, "C:\\V\\mIndex.05", 3},
      {{"C:\\V\\MINDEX.05", "C:\\V\\Mindex.05", "C:\\V\\mindex.05"}, {}, "C:\\V\\Mindex.05", 2},
      {{"C:\\V\\Mindex.05", "C:\\V\\mindex.05"}, {}, "C:\\V\\MINDEX.05", 2},
      {{"C:\\V\\mIndex.05", "C:\\V\\Mindex.05", "C:\\V\\mindeX.05"}, {}, "C:\\V\\MINDEX.05", 2},
      {{"C:\\V\\Mindex.05", "C:\\V\\mindex.05"}, {"C:\\V\\MINDEX.05"}, "C:\\V\\mIndex.05", 2},
      {{"C:\\V\\.mindex.05", "C:\\V\\.Mindex.05"}, {}, "C:\\V\\.MINDEX.05", -1},
      {{"C:\\V\\Bbs\\X", "C:\\V\\bbs\\X"}, {}, "C:\\V\\BBS\\X", 2},
      {{"C:\\V\\bBs\\X", "C:\\V\\BBs\\X"}, {}, "C:\\V\\BBS\\X", 2},
      {{"C:\\V\\bbs", "C:\\V\\Bbs\\X"}, {}, "C:\\V\\BBS\\X", 2},  // a file is no directory
      {{"C:\\V\\Bbs\\X"}, {"C:\\V\\BBS"}, "C:\\V\\bbS\\X", -1},   // the winner, though empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto t = TestFixture::Fresh();
    for (size_t i = 0; i < c.files.size(); ++i) t->Put(c.files[i], std::string(i + 1, 'x'));
    for (const std::string& d : c.dirs) t->Directory(d);
    EXPECT_EQ(t->Files().ProbeFileSize(c.path), c.size);
  }
}

// Opens, creates, probes and closes in order on one board; each step's answer is
// the DOS code (a probe's size, a close's errno value).
enum class Op { Open, OpenText, Create, Probe, Close };
struct Step {
  Op op;
  std::string path;  // for Close: unused
  int want;
  uint8_t mode = 0;   // for Open
  size_t handle = 0;  // for Close: the step whose handle is closed
};

Step Open(const std::string& p, uint8_t mode, int want) { return {Op::Open, p, want, mode}; }
Step OpenText(const std::string& p, int want) { return {Op::OpenText, p, want}; }
Step Create(const std::string& p, int want) { return {Op::Create, p, want}; }
Step Probe(const std::string& p, int32_t size) { return {Op::Probe, p, size}; }
Step Close(size_t step) { return {Op::Close, "", 0, 0, step}; }

const char* const kUsers = "C:\\BBS\\USERS.DAT";

TYPED_TEST(FileSystemContract, OpensCreatesAndSharingModes) {
  struct Case {
    const char* what;
    bool heldByAnotherNode;  // USERS.DAT
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"readers share",
       false,
       {Open(kUsers, kRead, kDosOk), Open("c:\\bbs\\users.dat", kRead, kDosOk)}},
      {"a reader keeps a writer out",
       false,
       {Open(kUsers, kRead, kDosOk), Open(kUsers, kWrite, kDosSharingViolation)}},
      {"a writer keeps a reader out",
       false,
       {Open(kUsers, kWrite, kDosOk), Open(kUsers, kRead, kDosSharingViolation)}},
      {"a writer keeps a writer out, whatever the case of the name",
       false,
       {Open(kUsers, kWrite, kDosOk), Open("C:\\bbs\\Users.Dat", kWrite, kDosSharingViolation)}},
      {"a text read and an open without sharing take no lock",
       false,
       {Open(kUsers, kWrite, kDosOk), OpenText(kUsers, kDosOk),
        Open(kUsers, kReadWriteNoSharing, kDosOk)}},
      {"the lock goes with the close",
       false,
       {Open(kUsers, kWrite, kDosOk), Open(kUsers, kRead, kDosSharingViolation), Close(0),
        Open(kUsers, kRead, kDosOk)}},
      {"locks of different files do not meet",
       false,
       {Open(kUsers, kWrite, kDosOk), Open("C:\\BBS\\EMPTY", kWrite, kDosOk)}},
      {"another node's hold refuses every lock, nothing else",
       true,
       {Open(kUsers, kRead, kDosSharingViolation), Open(kUsers, kWrite, kDosSharingViolation),
        OpenText(kUsers, kDosOk), Open(kUsers, kReadWriteNoSharing, kDosOk),
        Create(kUsers, kDosAccessDenied)}},
      {"what is not a file is not found",
       false,
       {Open("C:\\BBS\\NOFILE", kRead, kDosFileNotFound),
        Open("C:\\NODIR\\USERS.DAT", kRead, kDosFileNotFound),  // not 3: no 70 s of retries
        Open("C:\\BBS\\SUB", kRead, kDosFileNotFound),
        Open("C:\\BBS\\.HIDDEN", kWrite, kDosFileNotFound),
        Open("C:\\BBS\\USERS.DAT\\X", kRead, kDosFileNotFound),
        OpenText("C:\\BBS\\SUB", kDosFileNotFound), OpenText("C:\\BBS\\NOFILE", kDosFileNotFound)}},
      {"opens find files by the search's rule",
       false,
       {Open("C:\\BBS\\BL?C0.GR", kRead, kDosOk), Open("C:\\BBS\\BL5C0.", kRead, kDosOk),
        Open("C:\\BBS\\BIG.DAT", kRead, kDosOk)}},
      {"a create makes an empty file and takes no lock",
       false,
       {Create("C:\\BBS\\NEW.DAT", kDosOk), Probe("C:\\BBS\\NEW.DAT", 0),
        Open("C:\\BBS\\new.dat", kWrite, kDosOk)}},
      {"a create never truncates, whatever the case of the name",
       false,
       {Create(kUsers, kDosAccessDenied), Create("C:\\BBS\\users.dat", kDosAccessDenied),
        Create("C:\\BBS\\MINDEX.07", kDosAccessDenied), Probe(kUsers, 1024),
        Probe("C:\\BBS\\MINDEX.07", 2)}},
      {"a create over a directory or a hidden file",
       false,
       {Create("C:\\BBS\\SUB", kDosAccessDenied), Create("C:\\BBS\\.HIDDEN", kDosAccessDenied)}},
      {"a create of a new hidden file makes one the search does not see",
       false,
       {Create("C:\\BBS\\.NEW", kDosOk), Probe("C:\\BBS\\.NEW", -1)}},
      {"a create drops a trailing dot",
       false,
       {Create("C:\\BBS\\NEW.", kDosOk), Probe("C:\\BBS\\NEW", 0), Probe("C:\\BBS\\NEW.", 0)}},
      {"a create without a directory or a name is path not found",
       false,
       {Create("C:\\NODIR\\NEW", kDosPathNotFound),
        Create("C:\\BBS\\USERS.DAT\\X", kDosPathNotFound), Create("C:\\BBS\\N?W", kDosPathNotFound),
        Create("C:\\BBS\\.", kDosPathNotFound), Create("C:", kDosPathNotFound),
        Probe("C:\\BBS\\N?W", -1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = TestFixture::Fresh();
    if (c.heldByAnotherNode) t->Hold(kUsers);
    FileSystem& fs = t->Files();
    std::vector<FileId> ids(c.steps.size(), -1);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      int got = 0;
      switch (s.op) {
        case Op::Open: got = fs.Open(s.path, s.mode, ids[i]); break;
        case Op::OpenText: got = fs.OpenText(s.path, ids[i]); break;
        case Op::Create: got = fs.Create(s.path, ids[i]); break;
        case Op::Probe: got = fs.ProbeFileSize(s.path); break;
        case Op::Close: got = fs.Close(ids[s.handle]); break;
      }
      EXPECT_EQ(got, s.want) << "step " << i << " " << s.path;
    }
  }
}

// The look at whether locks exclude, on a board where they do: it finds so
// whoever holds the file, and leaves every lock as it found it, since it is made
// at every start while other nodes and this visit go on using the file.
TYPED_TEST(FileSystemContract, TheLockCheckFindsThatLocksExcludeAndLeavesThemAsTheyWere) {
  enum class Holder { Nobody, AnotherNode, OwnReader, OwnWriter };
  using Outcome = LockCheck::Outcome;
  struct Case {
    const char* what;
    Holder holder;
    const char* path;
    Outcome outcome;
    const char* led;  // from the drive's directory on; "" for none
    int err;
  };
  const std::vector<Case> cases = {
      {"nobody holds it", Holder::Nobody, kUsers, Outcome::Exclude, "/BBS/USERS.DAT", 0},
      {"found as the search finds it", Holder::Nobody, "c:\\bbs\\users.dat", Outcome::Exclude,
       "/BBS/USERS.DAT", 0},
      {"another node holds it: its lock keeps the check's out", Holder::AnotherNode, kUsers,
       Outcome::Exclude, "/BBS/USERS.DAT", 0},
      {"this visit reads it", Holder::OwnReader, kUsers, Outcome::Exclude, "/BBS/USERS.DAT", 0},
      {"this visit writes it", Holder::OwnWriter, kUsers, Outcome::Exclude, "/BBS/USERS.DAT", 0},
      {"no such file", Holder::Nobody, "C:\\BBS\\NOFILE", Outcome::NotChecked, "", ENOENT},
      {"a directory", Holder::Nobody, "C:\\BBS\\SUB", Outcome::NotChecked, "", ENOENT},
      {"a hidden file", Holder::Nobody, "C:\\BBS\\.HIDDEN", Outcome::NotChecked, "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = TestFixture::Fresh();
    FileSystem& fs = t->Files();
    FileId own = -1;
    if (c.holder == Holder::AnotherNode) t->Hold(kUsers);
    if (c.holder == Holder::OwnReader || c.holder == Holder::OwnWriter) {
      ASSERT_EQ(fs.Open(kUsers, c.holder == Holder::OwnReader ? kRead : kWrite, own), kDosOk);
    }

    const LockCheck check = fs.CheckLocksExclude(c.path);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.linuxPath.empty() ? "" : t->OnDrive(check.linuxPath), c.led);
    EXPECT_EQ(check.err, c.err);
    EXPECT_EQ(check.fileSystem, "");
    EXPECT_EQ(check.reason.empty(), c.err == 0) << check.reason;

    // Every lock is as it was: a writer is kept out exactly when somebody held the
    // file, a reader exactly when somebody wrote it.
    const bool held = c.holder != Holder::Nobody;
    const bool written = c.holder == Holder::AnotherNode || c.holder == Holder::OwnWriter;
    for (const auto& [mode, refused] : {std::pair{kRead, written}, std::pair{kWrite, held}}) {
      FileId probe = -1;
      const int rc = fs.Open(kUsers, mode, probe);
      EXPECT_EQ(rc, refused ? kDosSharingViolation : kDosOk) << "mode " << int{mode};
      if (rc == kDosOk) {
        EXPECT_EQ(fs.Close(probe), 0);
      }
    }
    if (own != -1) {
      EXPECT_EQ(fs.Close(own), 0);
    }
    EXPECT_EQ(t->Bytes(kUsers), std::string(1024, 'u'));
  }
}

TYPED_TEST(FileSystemContract, AFailureNamesWhereThePathLedAndTheSystemsError) {
  enum class What { Probe, OpenRead, Create };
  struct Case {
    What what;
    const char* path;
    int code;
    int err;
    const char* led;  // from the drive's directory on
    bool held = false;
  };
  const std::vector<Case> cases = {
      {What::Probe, "C:\\BBS\\NOFILE", -1, ENOENT, "/BBS/NOFILE"},
      {What::Probe, "c:\\bbs\\nofile", -1, ENOENT,
       "/BBS/nofile"},  // as far as found, then as asked
      {What::Probe, "C:\\NODIR\\X.DAT", -1, ENOENT, "/NODIR/X.DAT"},
      {What::Probe, "C:\\BBS\\USERS.DAT\\X", -1, ENOTDIR, "/BBS/USERS.DAT/X"},
      {What::Probe, "C:\\BBS\\sub", -1, EISDIR, "/BBS/SUB"},
      {What::Probe, "C:\\BBS\\.HIDDEN", -1, ENOENT, "/BBS/.HIDDEN"},
      {What::Probe, "C:\\BBS\\BIG.DAT", -1, EOVERFLOW, "/BBS/BIG.DAT"},
      {What::OpenRead, "C:\\BBS\\MSGS\\NONE.TXT", kDosFileNotFound, ENOENT, "/BBS/Msgs/NONE.TXT"},
      {What::OpenRead, "c:\\bbs\\users.dat", kDosSharingViolation, EAGAIN, "/BBS/USERS.DAT", true},
      {What::Create, "C:\\BBS\\users.dat", kDosAccessDenied, EEXIST, "/BBS/USERS.DAT"},
      {What::Create, "C:\\NODIR\\NEW", kDosPathNotFound, ENOENT, "/NODIR/NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto t = TestFixture::Fresh();
    if (c.held) t->Hold(kUsers);
    FileSystem& fs = t->Files();
    FileId id = -1;
    int code = 0;
    switch (c.what) {
      case What::Probe: code = fs.ProbeFileSize(c.path); break;
      case What::OpenRead: code = fs.Open(c.path, kRead, id); break;
      case What::Create: code = fs.Create(c.path, id); break;
    }
    EXPECT_EQ(code, c.code);
    const FileFailure f = fs.LastFailure();
    EXPECT_EQ(f.err, c.err);
    EXPECT_EQ(t->OnDrive(f.linuxPath), c.led);
  }
}

// What each kind of open may do with its handle.
TYPED_TEST(FileSystemContract, AccessFollowsTheOpenMode) {
  enum class How { Open, OpenText, Create };
  struct Case {
    const char* what;
    How how;
    uint8_t mode;
    int read, write;  // errno values of a one-byte read and write
  };
  const std::vector<Case> cases = {
      {"read, deny write", How::Open, kRead, 0, EBADF},
      {"read-write, exclusive", How::Open, kWrite, 0, 0},
      {"text", How::OpenText, 0, 0, EBADF},
      {"created", How::Create, 0, 0, 0},
      {"write only, no sharing", How::Open, 0x01, EBADF, 0},
      {"write only, deny write: a shared lock needs reading", How::Open, 0x21, 0, 0},
      {"read only, deny all: an exclusive lock needs writing", How::Open, 0x10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = TestFixture::Fresh();
    FileSystem& fs = t->Files();
    const std::string path = c.how == How::Create ? "C:\\BBS\\NEW" : "C:\\TEN";
    FileId id = -1;
    const int rc = c.how == How::Open       ? fs.Open(path, c.mode, id)
                   : c.how == How::OpenText ? fs.OpenText(path, id)
                                            : fs.Create(path, id);
    ASSERT_EQ(rc, kDosOk);
    char b = 'W';
    size_t n = 0;
    EXPECT_EQ(fs.Write(id, &b, 1, n), c.write);
    EXPECT_EQ(n, c.write == 0 ? 1u : 0u);
    ASSERT_EQ(fs.Seek(id, 0), 0);
    EXPECT_EQ(fs.Read(id, &b, 1, n), c.read);
    EXPECT_EQ(n, c.read == 0 ? 1u : 0u);
    if (c.read == 0) {
      EXPECT_EQ(b, c.write == 0 ? 'W' : '0');
    }
    EXPECT_EQ(fs.Close(id), 0);
  }
}

TYPED_TEST(FileSystemContract, TransfersPastTheEndAndPastTheLimits) {
  auto t = TestFixture::Fresh();
  FileSystem& fs = t->Files();
  FileId id = -1;
  ASSERT_EQ(fs.Open("C:\\TEN", kWrite, id), kDosOk);
  char buf[8] = {};
  size_t n = 99;
  uint32_t at = 0;
  EXPECT_EQ(fs.Seek(id, 20), 0);  // past the end is no error
  EXPECT_EQ(fs.Read(id, buf, 4, n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fs.Seek(id, 8), 0);
  EXPECT_EQ(fs.Read(id, buf, 4, n), 0);
  EXPECT_EQ(std::string(buf, n), "89");
  EXPECT_EQ(fs.Seek(id, 12), 0);
  EXPECT_EQ(fs.Write(id, "ab", 2, n), 0);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(fs.Tell(id, at), 0);
  EXPECT_EQ(at, 14u);
  EXPECT_EQ(fs.Size(id, at), 0);
  EXPECT_EQ(at, 14u);
  EXPECT_EQ(fs.SeekEnd(id, at), 0);
  EXPECT_EQ(at, 14u);
  EXPECT_EQ(fs.Close(id), 0);
  EXPECT_EQ(t->Bytes("C:\\TEN"), std::string("0123456789\0\0ab", 14));  // the gap reads as zeros

  ASSERT_EQ(fs.Open("C:\\BBS\\BIG.DAT", kRead, id), kDosOk);
  EXPECT_EQ(fs.Size(id, at), EOVERFLOW);
  EXPECT_EQ(fs.SeekEnd(id, at), EOVERFLOW);
  EXPECT_EQ(fs.Seek(id, kMaxFileSize), 0);
  EXPECT_EQ(fs.Tell(id, at), 0);
  EXPECT_EQ(at, kMaxFileSize);
  EXPECT_EQ(fs.Read(id, buf, 4, n), 0);
  EXPECT_EQ(std::string(buf, n), std::string(1, '\0'));  // the last byte
  EXPECT_EQ(fs.Tell(id, at), EOVERFLOW);
  EXPECT_EQ(fs.Close(id), 0);

  // A closed handle answers EBADF to everything.
  EXPECT_EQ(fs.Seek(id, 0), EBADF);
  EXPECT_EQ(fs.SeekEnd(id, at), EBADF);
  EXPECT_EQ(fs.Tell(id, at), EBADF);
  EXPECT_EQ(fs.Size(id, at), EBADF);
  EXPECT_EQ(fs.Read(id, buf, 1, n), EBADF);
  EXPECT_EQ(fs.Write(id, buf, 1, n), EBADF);
  EXPECT_EQ(fs.Close(id), EBADF);
}

// A drive C whose locks do not exclude: the fake told so, and a bindfs mount that
// forwards locks from several threads, where two nodes' write locks are both
// granted.
class NonExcludingFake : public FakeTree {
 public:
  NonExcludingFake() : FakeTree(false) {}
};
class ForwardingBindfs : public LinuxTree {
 public:
  ForwardingBindfs() : LinuxTree("/c") {
    MountFromDisk({"--enable-lock-forwarding", "--multithreaded"});
  }
};

template <typename T>
class LocksThatDoNotExclude : public FileSystemContract<T> {};
using NonExcludingTrees = ::testing::Types<NonExcludingFake, ForwardingBindfs>;
TYPED_TEST_SUITE(LocksThatDoNotExclude, NonExcludingTrees, TreeNames);

TYPED_TEST(LocksThatDoNotExclude, TheCheckSaysSoAndNamesTheFileSystem) {
  auto t = TestFixture::Fresh();
  if (const std::string why = t->WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  FileSystem& fs = t->Files();
  // What the save meets there: a second exclusive open is granted beside the first.
  FileId first = -1, second = -1;
  ASSERT_EQ(fs.Open(kUsers, kWrite, first), kDosOk);
  EXPECT_EQ(fs.Open(kUsers, kWrite, second), kDosOk);
  EXPECT_EQ(fs.Close(second), 0);
  EXPECT_EQ(fs.Close(first), 0);

  const LockCheck check = fs.CheckLocksExclude("c:\\bbs\\users.dat");
  EXPECT_EQ(check.outcome, LockCheck::Outcome::DoNotExclude);
  EXPECT_EQ(t->OnDrive(check.linuxPath), "/BBS/USERS.DAT");
  // The mount table's type for a FUSE mount, with the helper's name when it gives one.
  EXPECT_EQ(check.fileSystem.substr(0, 4), "fuse") << check.fileSystem;
  EXPECT_EQ(check.reason, "");
  EXPECT_EQ(t->Bytes(kUsers), std::string(1024, 'u'));
}

// A drive this user may read but not write: a fake whose files are read-only, and
// a read-only bindfs mount (root may write a file of any mode, so the Linux side
// needs a mount that refuses writes).
class ReadOnlyFake : public FakeTree {
 public:
  void Put(const std::string& p, const std::string& bytes) override {
    FakeTree::Put(p, bytes);
    files().Find(p)->readOnly = true;
  }
  static constexpr int kRefusal = EACCES;
};
class ReadOnlyBindfs : public LinuxTree {
 public:
  ReadOnlyBindfs() : LinuxTree("/c") { MountFromDisk({"-r"}); }
  static constexpr int kRefusal = EROFS;
};

template <typename T>
class DriveThatRefusesWrites : public FileSystemContract<T> {};
using ReadOnlyTrees = ::testing::Types<ReadOnlyFake, ReadOnlyBindfs>;
TYPED_TEST_SUITE(DriveThatRefusesWrites, ReadOnlyTrees, TreeNames);

// The check cannot open the file as the save would, so it locks nothing and says why.
TYPED_TEST(DriveThatRefusesWrites, TheLockCheckIsNotMadeAndSaysWhy) {
  auto t = TestFixture::Fresh();
  if (const std::string why = t->WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  FileSystem& fs = t->Files();
  const LockCheck check = fs.CheckLocksExclude(kUsers);
  EXPECT_EQ(check.outcome, LockCheck::Outcome::NotChecked);
  EXPECT_EQ(t->OnDrive(check.linuxPath), "/BBS/USERS.DAT");
  EXPECT_EQ(check.err, TypeParam::kRefusal);
  EXPECT_EQ(check.reason,
            std::string("not opened for writing: ") + std::strerror(TypeParam::kRefusal));
  // As the save's own open is refused, and a read goes ahead.
  FileId id = -1;
  EXPECT_EQ(fs.Open(kUsers, kWrite, id), kDosAccessDenied);
  EXPECT_EQ(fs.Open(kUsers, kRead, id), kDosOk);
  EXPECT_EQ(fs.Close(id), 0);
}

}  // namespace
}  // namespace tovrix
