// Many nodes on one host directory at once: sixteen real tovrix processes, each the
// node of its own caller, save that caller's record over and over while other
// processes read USERS.DAT (the nodes' own start-ups, reader nodes that only look,
// and a checker that reads records under the same shared lock the program takes).
// Then one caller is saved from two nodes at the same moment.
//
// Every save writes values that name the node, the round and the list position, so
// any record image can be told apart: an image that is not exactly one of the
// versions the visits produced is a torn record, a lost update or a stray write.
// A save writes only the words its visit changed, so two nodes saving one caller
// leave both nodes' words, the later save's where both changed one.
//
// TOVRIX_LONG_TESTS=1 runs many more rounds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/support/ProgramRun.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::e2e {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool LongRun() {
  const char* v = std::getenv("TOVRIX_LONG_TESTS");
  return v != nullptr && std::string(v) == "1";
}

constexpr int kNodes = 16;              // users 1-16, one node each
constexpr uint16_t kSysop = 0;          // a reader node that only looks
constexpr uint16_t kSharedCaller = 17;  // saved from two nodes at once
constexpr uint16_t kBystander = 18;     // a second reader node; nobody saves it
constexpr int kUsers = 19;
constexpr int kRecord = UserRecord::kSize;

// The listed conferences, on both sides of the host tables' 75/76 split; the display
// order names all 226 numbers, the others have no index file and are not listed.
// The words of unlisted conferences are never changed, so no save touches them.
const std::array<uint8_t, 10> kListed = {0, 3, 40, 75, 76, 77, 120, 150, 200, 225};
constexpr int kEditable = 8;   // list positions 1-8 take new last-read numbers
constexpr int kTogglePos = 9;  // list position 9 is joined and resigned
constexpr uint16_t kHighest = 65000;

// A last-read number no other save writes: node, round and list position in one.
uint16_t Value(int node, int round, int pos) {
  return static_cast<uint16_t>(1 + (round % 400) * 160 + node * 8 + (pos - 1));
}

void SetWord(std::string& record, int conference, uint16_t v) {
  const size_t at = UserRecord::kConfOffset + 3 * static_cast<size_t>(conference);
  record[at] = static_cast<char>(v & 0xFF);
  record[at + 1] = static_cast<char>(v >> 8);
}

uint16_t GetWord(const std::string& record, int conference) {
  const size_t at = UserRecord::kConfOffset + 3 * static_cast<size_t>(conference);
  return static_cast<uint16_t>(static_cast<uint8_t>(record[at]) |
                               (static_cast<uint8_t>(record[at + 1]) << 8));
}

// One visit's work: new last-read numbers at some list positions, perhaps a join or
// resign at the toggle position. Apply() is what the saved record must then be.
struct Visit {
  std::map<int, uint16_t> edits;  // list position -> typed number
  bool toggle = false;

  std::string Keys() const {
    std::string keys;
    const int lastPos = toggle ? kTogglePos : edits.empty() ? 0 : edits.rbegin()->first;
    for (int pos = 1; pos <= lastPos; ++pos) {
      keys += "\x1b[B";
      if (auto it = edits.find(pos); it != edits.end())
        keys += "\r" + std::to_string(it->second) + "\r";
    }
    if (toggle) keys += " ";
    return keys + "Q";
  }

  std::string Apply(std::string record) const {
    for (const auto& [pos, v] : edits) SetWord(record, kListed[static_cast<size_t>(pos)], v);
    if (toggle) {
      const int c = kListed[kTogglePos];
      // Resigning marks a non-member; joining after a saved resign starts from 0.
      SetWord(record, c, GetWord(record, c) == kNotMember ? 0 : kNotMember);
    }
    return record;
  }
};

// The host: one configuration file per node (its own node number), USERS.DAT of
// random bytes with the fields the program reads set, and an index file per
// listed conference holding messages 1 to 65000.
struct StressBoard {
  TempDir dir;
  std::string original;  // USERS.DAT as written

  StressBoard() {
    BoardBuilder b;
    b.host.SetComPort(1);
    b.host.SetLineSpeed(38400);
    b.host.SetHostDir(dir.path());
    b.host.SetInfoDir(dir / "INFO");
    b.host.SetAltInfoDir(dir / "ALTINFO");
    for (int q = 0; q < kConfCount; ++q) b.host.SetConfOrder(q, static_cast<uint8_t>(q));
    b.host.SetLastConference(kConfCount - 1);
    for (uint8_t c : kListed) {
      b.host.SetConfName(c, "Conference " + std::to_string(c));
      b.SetMessages(c, {1, 2, 3, kHighest});
    }

    std::mt19937 rng(20261222);
    for (int u = 0; u < kUsers; ++u) {
      UserRecord& r = b.AddUser("");
      for (uint8_t& byte : r.raw) byte = static_cast<uint8_t>(rng());
      r.SetUserName(u == 0 ? "SYSOP" : "Caller " + std::to_string(u));
      r.SetScreenLength(24);
      r.SetAnsiColour(static_cast<uint8_t>(u % 2));
      r.SetHideConfNumbers(0);
      r.SetVariantLetter(0);
      for (size_t i = 0; i < kListed.size(); ++i) {
        const uint8_t c = kListed[i];
        r.SetAccess(c, static_cast<uint8_t>(r.Access(c) | AccessOpen | AccessWrite));
        r.SetLastReadMsg(c, i == 0 ? 500 : static_cast<uint16_t>(i));
      }
      // Every other conference without an index file stays unlisted, whatever its
      // access bits say; its random word must still come back unchanged.
    }
    for (int node = 0; node < kUsers; ++node) {
      b.host.SetNodeNumber(static_cast<uint16_t>(node + 1));
      b.WriteTo(dir.path(), CfgName(node + 1));
    }
    original = b.UsersDat();
  }

  static std::string CfgName(int node) { return "NODE" + std::to_string(node) + ".CFG"; }
  std::string Users() const { return dir / "USERS.DAT"; }
  std::string OriginalRecord(uint16_t user) const {
    return original.substr(static_cast<size_t>(user) * kRecord, kRecord);
  }
};

// The bytes of one record, read as a node reads it: open, the shared lock on the
// whole file (waited for here), one read, close.
std::string ReadRecordLocked(const std::string& path, uint16_t user, off_t* fileSize = nullptr) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  struct flock lk {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  std::string out;
  if (fcntl(fd, F_OFD_SETLKW, &lk) == 0) {
    out.resize(kRecord);
    const ssize_t got = pread(fd, out.data(), kRecord, static_cast<off_t>(user) * kRecord);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (fileSize) {
      struct stat st {};
      *fileSize = fstat(fd, &st) == 0 ? st.st_size : -1;
    }
  }
  close(fd);
  return out;
}

// A child that reads every record in turn, under the program's shared lock, until
// told to stop, and hands back each distinct image it saw (and the file sizes).
class Checker {
 public:
  explicit Checker(const std::string& users, const std::string& outPath) : out_(outPath) {
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(stop[1]);
      Run(users, stop[0], outPath);
      _exit(0);
    }
    close(stop[0]);
    stop_ = stop[1];
  }
  ~Checker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stop_ >= 0) close(stop_);
  }

  // Stops the child and returns what it saw: images by user number, and whether the
  // file ever had another size.
  std::map<uint16_t, std::set<std::string>> Finish(bool& sizeChanged, int64_t& reads) {
    close(stop_);
    stop_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::map<uint16_t, std::set<std::string>> seen;
    const std::string bytes = ReadFileBytes(out_);
    sizeChanged = bytes.empty() || bytes[0] != 0;
    reads = 0;
    if (bytes.size() >= 9) std::memcpy(&reads, bytes.data() + 1, 8);
    for (size_t at = 9; at + 2 + kRecord <= bytes.size(); at += 2 + kRecord) {
      const uint16_t user = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                  (static_cast<uint8_t>(bytes[at + 1]) << 8));
      seen[user].insert(bytes.substr(at + 2, kRecord));
    }
    return seen;
  }

 private:
  static void Run(const std::string& users, int stopFd, const std::string& outPath) {
    std::map<uint16_t, std::set<std::string>> seen;
    const off_t expectedSize = static_cast<off_t>(kUsers) * kRecord;
    bool sizeChanged = false;
    int64_t reads = 0;
    for (uint16_t user = 0;; user = static_cast<uint16_t>((user + 1) % kUsers)) {
      off_t size = 0;
      const std::string image = ReadRecordLocked(users, user, &size);
      ++reads;
      if (size != expectedSize) sizeChanged = true;
      seen[user].insert(image);
      // Paced, so that the nodes' locks are not refused more than real nodes'
      // would be; the stop pipe ends the wait at once.
      pollfd p{stopFd, POLLIN, 0};
      if (poll(&p, 1, 1) > 0) break;
    }
    std::string out(1, sizeChanged ? 1 : 0);
    out.append(reinterpret_cast<const char*>(&reads), 8);
    for (const auto& [user, images] : seen) {
      for (const std::string& image : images) {
        out.push_back(static_cast<char>(user & 0xFF));
        out.push_back(static_cast<char>(user >> 8));
        out += image;
        if (image.size() != static_cast<size_t>(kRecord)) out.append(kRecord - image.size(), '\0');
      }
    }
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      size_t done = 0;
      while (done < out.size()) {
        const ssize_t w = write(fd, out.data() + done, out.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      close(fd);
    }
  }

  std::string out_;
  pid_t pid_ = -1;
  int stop_ = -1;
};

// One local visit of the real binary: keys through a pipe on stdin, the node's
// screen (the headless writer) from a pipe on stdout.
class NodeRun {
 public:
  NodeRun(const StressBoard& board, int node, uint16_t user, const std::string& keys) {
    Launch launch;
    launch.program = TOVRIX_BINARY;
    launch.args = {board.dir / StressBoard::CfgName(node), std::to_string(user), "LOCAL"};
    launch.env = CleanEnvironment({"TERM=dumb"});
    launch.in = ChildFd::Pipe();
    launch.out = ChildFd::Pipe();
    launch.err = ChildFd::AsStdout();
    run_ = std::make_unique<ProgramRun>(launch);
    Send(keys);
  }
  NodeRun(const NodeRun&) = delete;
  NodeRun& operator=(const NodeRun&) = delete;

  void Send(const std::string& keys) {
    if (!keys.empty() &&
        write(run_->in(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("write to a node failed");
  }
  int fd() const { return run_->out(); }
  // Takes what the node wrote; at the end of its output reaps it. True once ended.
  bool Drain() {
    char buf[8192];
    for (;;) {
      const ssize_t r = read(run_->out(), buf, sizeof buf);
      if (r > 0) {
        output_.append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r == 0) {
        const int status = run_->Reap();
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return exited_;
    }
  }
  bool exited() const { return exited_; }
  int code() const { return code_; }
  const std::string& output() const { return output_; }

 private:
  std::unique_ptr<ProgramRun> run_;
  std::string output_;
  bool exited_ = false;
  int code_ = -1;
};

// Waits until one of the runs has output or ends; false when the guard time is up.
bool PumpAny(const std::vector<NodeRun*>& runs, SteadyClock::time_point deadline) {
  std::vector<pollfd> fds;
  for (NodeRun* r : runs) fds.push_back({r->fd(), POLLIN, 0});
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return false;
  const int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 1000)));
  if (n > 0)
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents) runs[i]->Drain();
  return true;
}

std::string Greeting(uint16_t user, int node) {
  return "Preparing browser for " +
         std::string(user == 0 ? "SYSOP" : "Caller " + std::to_string(user)) + " at node #" +
         std::to_string(node) + " (local).";
}

// The first list position that differs between two records, for a readable failure.
std::string Difference(const std::string& got, const std::string& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "first difference at byte " + std::to_string(i) + " of the record";
  return "equal";
}

class NodeStressE2ETest : public ::testing::Test {
 protected:
  StressBoard board;
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::chrono::seconds(LongRun() ? 110 : 60);
};

TEST_F(NodeStressE2ETest, SixteenNodesSaveTheirOwnCallersWhileOthersRead) {
  const int rounds = LongRun() ? 60 : 4;
  Checker checker(board.Users(), board.dir / "checker.out");

  // Each node alternates: odd rounds edit positions 1, 3, 5, 7, even rounds 2, 4,
  // 6, 8, and every round joins or resigns position 9. A record written from a torn
  // or stale start-up read would carry wrong words at the positions not edited.
  std::map<uint16_t, std::vector<std::string>> versions;  // by user: version after each round
  auto visitFor = [](int node, int round) {
    Visit v;
    for (int pos = 1; pos <= kEditable; ++pos)
      if (pos % 2 == round % 2) v.edits[pos] = Value(node, round, pos);
    v.toggle = true;
    return v;
  };
  for (int n = 1; n <= kNodes; ++n)
    versions[static_cast<uint16_t>(n)].push_back(board.OriginalRecord(static_cast<uint16_t>(n)));

  struct Slot {
    int node;
    uint16_t user;
    int round = 0;
    std::unique_ptr<NodeRun> run{};
  };
  std::vector<Slot> slots;
  for (int n = 1; n <= kNodes; ++n) slots.push_back({n, static_cast<uint16_t>(n), 0, nullptr});
  // Two reader nodes start up and quit without a change, over and over.
  slots.push_back({kNodes + 1, kSysop, 0, nullptr});
  slots.push_back({kNodes + 2, kBystander, 0, nullptr});

  auto start = [&](Slot& s) {
    ++s.round;
    const bool reader = s.user == kSysop || s.user == kBystander;
    const std::string keys =
        reader ? std::string("\x1b[B\x1b[BQ") : visitFor(s.node, s.round).Keys() + "Y\r";
    s.run = std::make_unique<NodeRun>(board, s.node, s.user, keys);
  };
  for (Slot& s : slots) start(s);

  int writersLeft = kNodes;
  int saves = 0, readerVisits = 0;
  while (writersLeft > 0) {
    std::vector<NodeRun*> live;
    for (Slot& s : slots)
      if (s.run) live.push_back(s.run.get());
    ASSERT_TRUE(PumpAny(live, deadline)) << "the nodes did not finish in time";
    for (Slot& s : slots) {
      if (!s.run || !s.run->exited()) continue;
      const NodeRun& r = *s.run;
      ASSERT_EQ(r.code(), 0) << "node " << s.node << " round " << s.round << ":\n" << r.output();
      ASSERT_NE(r.output().find(Greeting(s.user, s.node)), std::string::npos) << r.output();
      EXPECT_EQ(r.output().find("Sharing violation"), std::string::npos) << r.output();
      const bool reader = s.user == kSysop || s.user == kBystander;
      if (reader) {
        EXPECT_EQ(r.output().find("Save changes"), std::string::npos) << r.output();
        ++readerVisits;
        s.run.reset();
        if (writersLeft > 0) start(s);
        continue;
      }
      // Nobody else saves this caller, so the record must now be exactly this
      // visit's version, even with fifteen other nodes writing beside it.
      std::vector<std::string>& mine = versions[s.user];
      mine.push_back(visitFor(s.node, s.round).Apply(mine.back()));
      const std::string now = ReadRecordLocked(board.Users(), s.user);
      ASSERT_EQ(now, mine.back()) << "node " << s.node << " round " << s.round << ": "
                                  << Difference(now, mine.back());
      ++saves;
      s.run.reset();
      if (s.round < rounds)
        start(s);
      else
        --writersLeft;
    }
  }
  for (Slot& s : slots) {
    // The reader nodes' last visits.
    while (s.run && !s.run->exited()) ASSERT_TRUE(PumpAny({s.run.get()}, deadline));
    if (s.run) {
      EXPECT_EQ(s.run->code(), 0) << s.run->output();
    }
  }

  bool sizeChanged = false;
  int64_t reads = 0;
  const auto seen = checker.Finish(sizeChanged, reads);
  EXPECT_FALSE(sizeChanged) << "USERS.DAT changed its size";
  EXPECT_GT(reads, 0) << "the checker read nothing";
  for (const auto& [user, images] : seen) {
    std::set<std::string> valid;
    if (versions.count(user))
      valid.insert(versions.at(user).begin(), versions.at(user).end());
    else
      valid.insert(board.OriginalRecord(user));
    for (const std::string& image : images)
      EXPECT_TRUE(valid.count(image))
          << "record " << user << " was read as an image no save wrote; against "
          << "the original: " << Difference(image, board.OriginalRecord(user));
  }

  // The whole file: every caller's last version, everything else as written.
  std::string want = board.original;
  for (const auto& [user, mine] : versions)
    want.replace(static_cast<size_t>(user) * kRecord, kRecord, mine.back());
  EXPECT_EQ(ReadFileBytes(board.Users()), want);
  EXPECT_EQ(saves, kNodes * rounds);
  RecordProperty("saves", saves);
  RecordProperty("readerVisits", readerVisits);
  RecordProperty("checkerReads", static_cast<int>(reads));
}

TEST_F(NodeStressE2ETest, OneCallerSavedFromTwoNodesAtOnceKeepsBothNodesWords) {
  const int rounds = LongRun() ? 40 : 3;
  constexpr int kNodeA = 17, kNodeB = 18;
  Checker checker(board.Users(), board.dir / "checker.out");

  std::string current = board.OriginalRecord(kSharedCaller);
  std::set<std::string> valid = {current};
  int lastA = 0, lastB = 0;  // rounds in which that node saved second
  for (int round = 1; round <= rounds; ++round) {
    // A gives positions 1-8 numbers of its own; B gives positions 1-4 others and
    // resigns or joins position 9. Whichever saves second puts its words over the
    // first one's record: B's 9 stays either way, 1-4 are the second saver's, 5-8
    // A's. Anything else is a torn record or a lost word.
    Visit a, b;
    for (int pos = 1; pos <= kEditable; ++pos) a.edits[pos] = Value(kNodeA, round, pos);
    for (int pos = 1; pos <= 4; ++pos) b.edits[pos] = Value(kNodeB, round, pos);
    b.toggle = true;
    const std::string aFirst = b.Apply(a.Apply(current)), bFirst = a.Apply(b.Apply(current));
    for (const std::string& image : {a.Apply(current), b.Apply(current), aFirst, bFirst})
      valid.insert(image);

    NodeRun runA(board, kNodeA, kSharedCaller, a.Keys());
    NodeRun runB(board, kNodeB, kSharedCaller, b.Keys());
    // Both visits wait at the save question; then both are answered at once.
    for (NodeRun* r : {&runA, &runB}) {
      while (r->output().find("Save changes") == std::string::npos && !r->exited())
        ASSERT_TRUE(PumpAny({r}, deadline)) << "no save question:\n" << r->output();
      ASSERT_FALSE(r->exited()) << r->output();
    }
    runA.Send("Y\r");
    runB.Send("Y\r");
    for (NodeRun* r : {&runA, &runB}) {
      while (!r->exited()) ASSERT_TRUE(PumpAny({r}, deadline)) << r->output();
      ASSERT_EQ(r->code(), 0) << r->output();
      EXPECT_EQ(r->output().find("Sharing violation"), std::string::npos) << r->output();
    }

    current = ReadRecordLocked(board.Users(), kSharedCaller);
    if (current == bFirst)
      ++lastA;
    else if (current == aFirst)
      ++lastB;
    else
      FAIL() << "round " << round << ": the record holds neither order of the two saves; against A "
             << "last " << Difference(current, bFirst) << ", against B last "
             << Difference(current, aFirst);
  }

  bool sizeChanged = false;
  int64_t reads = 0;
  const auto seen = checker.Finish(sizeChanged, reads);
  EXPECT_FALSE(sizeChanged) << "USERS.DAT changed its size";
  EXPECT_GT(reads, 0) << "the checker read nothing";
  for (const auto& [user, images] : seen) {
    for (const std::string& image : images) {
      if (user == kSharedCaller)
        EXPECT_TRUE(valid.count(image))
            << "a torn image of the shared caller's record, or one with a word lost";
      else
        EXPECT_EQ(image, board.OriginalRecord(user)) << "record " << user << " changed";
    }
  }
  std::string want = board.original;
  want.replace(static_cast<size_t>(kSharedCaller) * kRecord, kRecord, current);
  EXPECT_EQ(ReadFileBytes(board.Users()), want);
  RecordProperty("lastA", lastA);
  RecordProperty("lastB", lastB);
}

}  // namespace
}  // namespace tovrix::e2e
