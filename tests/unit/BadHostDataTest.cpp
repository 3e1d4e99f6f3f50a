// Host data at and past the edges of what the host's records allow, swept across
// whole ranges: configuration files of every accepted length, over-long name length
// bytes, a highest conference number and display-order entries past the tables,
// short screens, message index files of zero and one byte, information files with
// NULs, endless lines and no line ends. Every row drives a visit and checks what is
// listed, what is drawn and what is saved; simulated time is limited, so a hang
// fails the row instead of the run. Where the record accessors are checked on
// their own, they work on heap copies of exactly the record's size, so a read past
// the end is caught by the sanitizer build.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/CommandLoop.h"
#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "session/Startup.h"
#include "visit/ProgramEnd.h"
#include "tests/support/BrowserFixture.h"
#include "tests/support/Count.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix {
namespace {

using testing::Count;

static_assert(sizeof(HostConfig) == HostConfig::kSize, "the host record must be its bytes alone");
static_assert(sizeof(UserRecord) == UserRecord::kSize, "the user record must be its bytes alone");

const std::string kDir = "C:\\HOST";
const std::string kCfg = "C:\\HOST\\VORN.CFG";
const std::string kUsersPath = "C:\\HOST\\USERS.DAT";
const std::string kInfoDir = "C:\\HOST\\INFO";
const std::string kBlanker = "\r" + std::string(22, ' ') + "\r";
const std::string kClear = "\x1b[2J\x1b[1;1H";
constexpr uint16_t kCaller = 1;
constexpr uint64_t kActMs = 60 * 1000;  // keys act before this; the screen then is kept
const std::string kEnd("\0O", 2);       // the local End key
const std::string kDown("\0P", 2);      // the local Down key

// ---------------------------------------------------------------------------
// A whole local visit through the program's entry on the fake platform.
// ---------------------------------------------------------------------------

// Keeps the screen as it stood at the last flush before a moment, since the end
// of the visit clears it.
class SnapshotDisplay : public ConsoleDisplay {
 public:
  SnapshotDisplay(const FakeClock& clock, uint64_t until, ScreenModel& shot, std::string& text)
      : clock_(clock), until_(until), shot_(shot), text_(text) {}
  void OnText(std::string_view bytes, const ScreenModel&) override { text_ += bytes; }
  void OnChange(const ScreenModel&) override {}
  void Flush(const ScreenModel& screen) override {
    if (clock_.nowMs < until_) shot_ = screen;
  }
  void Finish(const ScreenModel&) override {}

 private:
  const FakeClock& clock_;
  uint64_t until_;
  ScreenModel& shot_;
  std::string& text_;
};

struct VisitEnd {
  std::optional<int> code;  // the exit code, when the program ended
  std::string hang;         // why it did not, when it ran out of simulated time
};

struct VisitWorld {
  FakeClock clock;
  FakeFileSystem files{clock};
  FakePort port{clock};
  FakeKeyboard keyboard{clock};
  std::string transcript;  // every text the local screen got
  ScreenModel shot;        // the screen once the keys had acted
  Console console{std::make_unique<SnapshotDisplay>(clock, clock.nowMs + kActMs, shot, transcript)};
  FakeDiagnosticLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  FileMessages fileMessages{ctx};

  VisitWorld() {
    ctx.fileEvents = &fileMessages;
    ctx.programPath = "tovrix";
    clock.limitMs = clock.nowMs + 30 * 60 * 1000;
  }

  // Installs the host's files: the configuration record as given, the rest from the board.
  void Install(const BoardBuilder& board, const std::string& cfgBytes) {
    files.Put(kCfg, cfgBytes);
    files.Put(kUsersPath, board.UsersDat());
    for (const auto& [name, bytes] : board.files) files.Put(kDir + "\\" + name, bytes);
  }

  // The caller's keys act at once; `closing` (the quit and the save answer) comes
  // once they have.
  VisitEnd Run(const std::string& keys, const std::string& closing) {
    keyboard.Type(keys, 1);
    keyboard.Type(closing, kActMs + 10);
    ctx.args = {kCfg, std::to_string(kCaller), "LOCAL"};
    VisitEnd end;
    try {
      RunProgram(ctx);
      end.hang = "returned";
    } catch (const ProgramExit& e) {
      end.code = e.code;
    } catch (const std::runtime_error& e) {
      end.hang = e.what();
    }
    return end;
  }

  std::string Users() const { return files.Get(kUsersPath); }
  std::string Row(int row) const { return shot.RowTrimmed(row); }
};

// A board of named, listed conferences in the order given, each with an index file
// of messages 1 to 100 + its number; the caller (user 1) is a member of each with
// last-read 1 and has random bytes everywhere the program does not look.
BoardBuilder MakeBoard(const std::vector<uint8_t>& numbers) {
  BoardBuilder b;
  b.host.SetHostDir(kDir);
  b.host.SetInfoDir(kInfoDir);
  b.host.SetAltInfoDir(kDir + "\\ALTINFO");
  b.host.SetNodeNumber(4);
  for (uint8_t c : numbers) {
    const std::vector<uint16_t> messages = {1, static_cast<uint16_t>(100 + c)};
    b.AddConference(c, "Conference " + std::to_string(c),
                    static_cast<uint8_t>(c % 3 == 0 ? FlagMail : 0), &messages);
  }
  std::mt19937 rng(4711);
  b.AddUser("SYSOP").SetScreenLength(24);
  UserRecord& u = b.AddUser("Edge Caller");
  for (int i = 1 + 11; i < UserRecord::kConfOffset; ++i)
    u.raw[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
  u.SetScreenLength(24);
  u.SetAnsiColour(0);
  u.SetHideConfNumbers(0);
  u.SetVariantLetter(0);
  for (int c = 0; c < kConfCount; ++c) {
    u.SetLastReadMsg(c, static_cast<uint16_t>(rng()));
    u.SetAccess(c, static_cast<uint8_t>(rng() & ~AccessOpen));
  }
  for (uint8_t c : numbers) {
    u.SetLastReadMsg(c, 1);
    u.SetAccess(c, AccessOpen | AccessWrite);
  }
  b.AddUser("Next Caller");
  return b;
}

std::string Cfg(const BoardBuilder& b) { return b.ConfigBytes(); }

// USERS.DAT with the caller's last-read word of conference c replaced.
std::string WithWord(std::string users, int c, uint16_t v) {
  const size_t at =
      kCaller * UserRecord::kSize + UserRecord::kConfOffset + 3 * static_cast<size_t>(c);
  users[at] = static_cast<char>(v & 0xFF);
  users[at + 1] = static_cast<char>(v >> 8);
  return users;
}

// Runs the command loop; running out of simulated time (a hang) fails the row.
void RunLoop(BrowserWorld& b) {
  b.w.clock.limitMs = b.w.clock.nowMs + 60 * 60 * 1000;
  try {
    CommandLoop(b.browser);
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << "the visit did not end: " << e.what();
  }
}

std::vector<std::string> Rows(const ScreenModel& s) {
  std::vector<std::string> out;
  for (int r = 1; r <= ScreenModel::kRows; ++r) out.push_back(s.RowTrimmed(r));
  return out;
}

// ---------------------------------------------------------------------------
// Configuration files of every length the start-up accepts, and just outside.
// ---------------------------------------------------------------------------

TEST(BadHostDataConfig, EveryLengthFrom19375To19934ReadsTheFrontAndZeroesTheRest) {
  // The display order runs backwards over all 226 numbers, so the last display
  // entry (19074) and the last name block are in use; bytes behind the tables are
  // the host's, and here they are not zero.
  BoardBuilder board = MakeBoard({});
  for (int q = 0; q < kConfCount; ++q) board.host.SetConfOrder(q, static_cast<uint8_t>(225 - q));
  board.host.SetLastConference(225);
  UserRecord& caller = board.users[kCaller];
  for (uint8_t c : {225, 200, 150, 76, 75, 40, 3, 0}) {
    board.host.SetConfName(c, "Conference " + std::to_string(c));
    board.SetMessages(c, {1, static_cast<uint16_t>(100 + c)});
    caller.SetAccess(c, AccessOpen | AccessWrite);
    caller.SetLastReadMsg(c, 1);
  }
  for (int i = 19075; i < HostConfig::kSize; ++i) board.host.raw[static_cast<size_t>(i)] = 0x5A;
  const std::string full = Cfg(board);
  // End to the last position (conference 0), resign it, show the highest numbers.
  const std::string keys = kEnd + " L";

  VisitWorld ref;
  ref.Install(board, full);
  ASSERT_EQ(ref.Run(keys, "QY\r").code, 0);
  ASSERT_EQ(ref.Row(4).substr(0, 14), " Conference 22");
  ASSERT_NE(ref.Row(11).find("Conference 0"), std::string::npos);
  const std::vector<std::string> screen = Rows(ref.shot);
  const std::string saved = ref.Users();
  ASSERT_EQ(saved, WithWord(board.UsersDat(), 0, kNotMember));

  struct Case {
    size_t length;
    bool accepted;
  };
  std::vector<Case> cases = {{19374, false}, {19935, true}, {40000, true}};
  for (size_t n = HostConfig::kMinFileSize; n <= HostConfig::kSize; ++n) cases.push_back({n, true});
  for (const Case& c : cases) {
    SCOPED_TRACE("configuration file of " + std::to_string(c.length) + " bytes");
    std::string bytes = full.substr(0, std::min(c.length, full.size()));
    bytes.resize(c.length, '\x33');  // a longer file has more of the host's bytes
    auto w = std::make_unique<VisitWorld>();
    w->Install(board, bytes);
    const VisitEnd end = w->Run(keys, "QY\r");
    ASSERT_EQ(end.code, 0) << end.hang;
    if (!c.accepted) {
      EXPECT_NE(w->transcript.find("C:\\HOST\\VORN.CFG is an invalid VORN cfg file specification!"),
                std::string::npos);
      EXPECT_EQ(w->transcript.find("Preparing browser"), std::string::npos);
      EXPECT_EQ(w->Users(), board.UsersDat());
      continue;
    }
    for (size_t i = 0; i < HostConfig::kSize; ++i) {
      const uint8_t want = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
      if (w->ctx.host.raw[i] != want) {
        ADD_FAILURE() << "host record byte " << i << " is " << int(w->ctx.host.raw[i]);
        break;
      }
    }
    EXPECT_NE(w->transcript.find("Preparing browser for Edge Caller at node #4 (local)."),
              std::string::npos);
    EXPECT_EQ(Rows(w->shot), screen);
    EXPECT_EQ(w->Users(), saved);
  }
}

// ---------------------------------------------------------------------------
// Conference names whose length byte claims more than the entry's 30 characters.
// ---------------------------------------------------------------------------

TEST(BadHostDataNames, LengthBytes31To255ShowTheEntrysThirtyCharacters) {
  // The listed names end where another table begins: conference 75's entry is
  // followed by the flags block, 225's by the second flags block; conference 1 and
  // 77 are unlisted and hold a word that only an overlong read would find.
  const std::vector<int> listed = {0, 2, 75, 76, 225};
  auto name30 = [](int c) {
    std::string s = "Thirty characters of name " + std::to_string(c);
    s.resize(30, '.');
    return s;
  };
  for (int len = 31; len <= 255; ++len) {
    SCOPED_TRACE("length byte " + std::to_string(len));
    std::vector<TestConference> confs;
    for (int c : listed) {
      TestConference t;
      t.name = name30(c);
      t.number = c;
      t.messages = {1, 9};
      confs.push_back(t);
    }
    BrowserOptions plain;
    plain.ansi = false;
    auto b = MakeBrowserWorld(confs, plain);
    HostConfig& host = b->ctx.host;
    host.SetConfName(1, "OVERRUN");
    host.SetConfName(77, "OVERRUN");
    for (int c : listed)
      host.raw[static_cast<size_t>(HostConfig::NameOffset(c))] = static_cast<uint8_t>(len);

    // The accessors on a record of exactly its size: a read past its end would be
    // a sanitizer error, not a quiet wrong byte.
    auto exact = std::make_unique<HostConfig>(host);
    for (int c : listed) EXPECT_EQ(exact->ConfNameView(c), name30(c));
    for (uint8_t p = 0; p < listed.size(); ++p) EXPECT_EQ(ConfNameAt(b->ctx, p), name30(listed[p]));

    b->w.port.Receive("KOVERRUN\rQ", 1);
    RunLoop(*b);
    for (size_t p = 0; p < listed.size(); ++p) {
      const std::string row = b->Row(4 + static_cast<int>(p));
      EXPECT_EQ(row.substr(1, 31), name30(listed[p]) + " ") << "row " << 4 + p;
    }
    EXPECT_NE(b->w.port.Sent().find("[Not found]"), std::string::npos);
    EXPECT_EQ(b->cur.Current, 0);
  }
}

// ---------------------------------------------------------------------------
// A highest conference number past the tables.
// ---------------------------------------------------------------------------

TEST(BadHostDataLastConference, Values226To255ActAs225) {
  // Display positions 0-225 hold the conference numbers in order; the bytes where
  // positions 226-255 would lie (just past the table) name a listed conference, so
  // a walk past the table would list it again. Two boards: three conferences
  // listed, and every one of the 226 (the longest list there can be).
  std::vector<uint8_t> all;
  for (int c = 0; c < kConfCount; ++c) all.push_back(static_cast<uint8_t>(c));
  const std::vector<std::vector<uint8_t>> boards = {{0, 100, 225}, all};
  for (const std::vector<uint8_t>& listed : boards) {
    BoardBuilder board = MakeBoard({});
    for (int q = 0; q < kConfCount; ++q) board.host.SetConfOrder(q, static_cast<uint8_t>(q));
    UserRecord& caller = board.users[kCaller];
    for (uint8_t c : listed) {
      board.host.SetConfName(c, "Conference " + std::to_string(c));
      board.SetMessages(c, {1, 50});
      caller.SetAccess(c, AccessOpen | AccessWrite);
      caller.SetLastReadMsg(c, 1);
    }
    for (int i = 19075; i < 19075 + 30; ++i) board.host.raw[static_cast<size_t>(i)] = 100;
    // End to conference 225 and resign it; up a row and set that one's last-read
    // to 42; Down twice at the end of the list goes nowhere.
    const std::string keys = kEnd + " " + std::string("\0H", 2) + "\r42\r" + kDown + kDown;
    const uint8_t before = listed[listed.size() - 2];
    const std::string wantUsers = WithWord(WithWord(board.UsersDat(), 225, kNotMember), before, 42);

    std::vector<std::string> screen;
    for (int last = 225; last <= 255; ++last) {
      SCOPED_TRACE(std::to_string(listed.size()) + " listed, LastConference " +
                   std::to_string(last));
      board.host.SetLastConference(static_cast<uint8_t>(last));
      auto w = std::make_unique<VisitWorld>();
      w->Install(board, Cfg(board));
      const VisitEnd end = w->Run(keys, "QY\r");
      ASSERT_EQ(end.code, 0) << end.hang;
      ASSERT_EQ(w->ctx.conferences.Last, listed.size() - 1);
      for (size_t p = 0; p < listed.size(); ++p)
        EXPECT_EQ(w->ctx.conferences.ConfList[p], listed[p]) << p;
      // The cursor stays on the last position: its row carries the marker.
      int marked = 0;
      for (int r = 4; r <= 24; ++r)
        if (w->Row(r).rfind(">", 0) == 0) marked = r;
      ASSERT_NE(marked, 0);
      EXPECT_EQ(w->Row(marked).substr(1, 14), "Conference " + std::to_string(listed.back()));
      if (listed.size() < 21) {
        EXPECT_EQ(w->Row(4 + static_cast<int>(listed.size())), "");
      }
      // Every word of 0-225 is saved, nothing past the record.
      EXPECT_EQ(w->Users(), wantUsers);
      const auto exactHost = std::make_unique<HostConfig>(w->ctx.host);
      const auto exactUser = std::make_unique<UserRecord>(w->ctx.user);
      EXPECT_EQ(exactHost->ConfOrder(225), 225);
      EXPECT_EQ(exactUser->LastReadMsg(225), kNotMember);
      EXPECT_EQ(exactUser->Access(225), AccessOpen | AccessWrite);
      if (last == 225)
        screen = Rows(w->shot);
      else
        EXPECT_EQ(Rows(w->shot), screen);
    }
    // The cursor is back on the last position, on the window's last used row.
    const size_t lastRow = std::min<size_t>(4 + listed.size() - 1, 24);
    EXPECT_EQ(screen[lastRow - 1].substr(0, 15), ">Conference 225");
  }
}

// ---------------------------------------------------------------------------
// Display-order entries naming conference numbers past the tables.
// ---------------------------------------------------------------------------

TEST(BadHostDataDisplayOrder, Entries226To255AreNotListed) {
  for (int bad = 226; bad <= 255; ++bad) {
    SCOPED_TRACE("display entry " + std::to_string(bad));
    // The bad entry has an index file of its own; it stands first, between, or last.
    std::vector<TestConference> confs(3);
    for (int i = 0; i < 3; ++i) {
      confs[static_cast<size_t>(i)].name = "Real " + std::to_string(i);
      confs[static_cast<size_t>(i)].number = i;
      confs[static_cast<size_t>(i)].lastRead = 4;
      confs[static_cast<size_t>(i)].messages = {1, 20};
    }
    TestConference illegal;
    illegal.number = bad;
    illegal.messages = {1, 2};
    const size_t at = static_cast<size_t>(bad % 4);
    confs.insert(confs.begin() + static_cast<long>(at), illegal);
    BrowserOptions plain;
    plain.ansi = false;
    auto b = MakeBrowserWorld(confs, plain);
    ASSERT_TRUE(b->w.files.Exists(b->IndexPath(bad)));
    const UserRecord before = b->ctx.user;

    EXPECT_EQ(b->ctx.conferences.Last, 2);
    for (uint8_t p = 0; p <= 2; ++p) EXPECT_EQ(ConfAt(b->ctx, p), p);

    // Down to the last position, resign it, quit and save; L loads every index.
    b->w.port.Receive("L\x1b[B\x1b[B\x1b[B QY\r", 1);
    RunLoop(*b);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(b->Row(4 + p).substr(1, 6), "Real " + std::to_string(p));
    EXPECT_EQ(b->screen().RowTrimmed(7), "");
    EXPECT_EQ(b->w.port.Sent().find("Illegal conference number!"), std::string::npos);

    UserRecord want = before;
    want.SetLastReadMsg(2, kNotMember);
    const std::string users = b->w.files.Get(std::string(BrowserWorld::kHostDir) + "\\USERS.DAT");
    ASSERT_EQ(users.size(), 2u * UserRecord::kSize);
    EXPECT_EQ(users.substr(UserRecord::kSize),
              std::string(reinterpret_cast<const char*>(want.raw.data()), want.raw.size()));
  }
}

// ---------------------------------------------------------------------------
// Callers whose screen is too short for a list window.
// ---------------------------------------------------------------------------

TEST(BadHostDataScreenLength, ZeroToFourDrawLikeTwentyFourAndPageInfoByTheirOwn) {
  std::vector<uint8_t> numbers;
  for (uint8_t c = 0; c < 30; ++c) numbers.push_back(c);
  BoardBuilder board = MakeBoard(numbers);
  std::string info;
  for (int i = 1; i <= 10; ++i) info += "About line " + std::to_string(i) + "\r\n";
  board.files["INFO\\BL0C0"] = info;

  struct Case {
    uint8_t screenLength;
    int pageWaits;  // Enter waits inside the ten lines; one more follows the end
  };
  // 0 never pauses, 1 only when its byte counter wraps, 2-4 every 1, 2, 3 lines.
  const std::vector<Case> cases = {{24, 0}, {0, 0}, {1, 0}, {2, 10}, {3, 5}, {4, 3}};
  struct Script {
    const char* what;
    std::string keys;         // after the information file
    std::string bottom, top;  // rows 24 and 4 afterwards
  };
  std::string down25;
  for (int i = 0; i < 25; ++i) down25 += kDown;
  const std::string up("\0H", 2), home("\0G", 2);
  const std::vector<Script> scripts = {
      {"scrolling by lines", down25, ">Conference 25", " Conference 5"},
      {"End, then up a row", kEnd + up, " Conference 29", " Conference 9"},
      // From position 20 the page turns to 21-29 and leaves the rows below empty.
      {"pages under scroll lock", "O" + down25, "", " Conference 21"},
      {"Home after moving", down25 + home, " Conference 20", ">Conference 0"},
  };
  for (const Script& script : scripts) {
    std::vector<std::string> screen;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(script.what) + ", screen length " + std::to_string(c.screenLength));
      board.users[kCaller].SetScreenLength(c.screenLength);
      auto w = std::make_unique<VisitWorld>();
      w->Install(board, Cfg(board));
      const std::string keys =
          "I" + std::string(static_cast<size_t>(c.pageWaits + 1), '\r') + script.keys;
      const VisitEnd end = w->Run(keys, "Q");
      ASSERT_EQ(end.code, 0) << end.hang;
      EXPECT_EQ(w->ctx.display.PageLength, c.screenLength);
      EXPECT_EQ(Count(w->transcript, kBlanker), static_cast<size_t>(c.pageWaits));
      EXPECT_EQ(Count(w->transcript, "About line 10"), 1u);
      // The window runs from row 4 to row 24.
      EXPECT_EQ(w->Row(24).substr(0, std::max<size_t>(script.bottom.size(), 1)), script.bottom);
      EXPECT_EQ(w->Row(4).substr(0, script.top.size()), script.top);
      if (screen.empty())
        screen = Rows(w->shot);
      else
        EXPECT_EQ(Rows(w->shot), screen);
      EXPECT_EQ(w->Users(), board.UsersDat());
    }
  }
}

// ---------------------------------------------------------------------------
// Message index files of no and of one byte.
// ---------------------------------------------------------------------------

TEST(BadHostDataMessageIndex, EmptyAndOneByteFiles) {
  struct Case {
    const char* what;
    std::string index;  // the second conference's index file
    std::string typed;  // a new last-read number for it
    uint16_t high;      // shown in the last-message column
    uint16_t low;
    uint16_t saved;  // its word afterwards (3 = unchanged)
  };
  const std::vector<Case> cases = {
      {"empty, 0 typed", "", "0", 0, 0, 0},
      {"empty, 5 typed: above the highest", "", "5", 0, 0, 3},
      {"one byte 7, 7 typed", "\x07", "7", 7, 7, 7},
      {"one byte 7, 8 typed: above the highest", "\x07", "8", 7, 7, 3},
      {"one byte 7, 2 typed: raised to the lowest", "\x07", "2", 7, 7, 7},
      {"one byte 7, 0 typed", "\x07", "0", 7, 7, 0},
      {"one byte 255, 255 typed", "\xFF", "255", 255, 255, 255},
      {"one byte 0, 1 typed", std::string(1, '\0'), "1", 0, 0, 3},
      {"one byte 0, 0 typed", std::string(1, '\0'), "0", 0, 0, 0},
      {"three bytes: first and last word overlap", std::string("\x05\x00\x09", 3), "100", 0x0900, 5,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestConference> confs(3);
    for (int i = 0; i < 3; ++i) {
      confs[static_cast<size_t>(i)].name = "Index " + std::to_string(i);
      confs[static_cast<size_t>(i)].lastRead = 3;
      confs[static_cast<size_t>(i)].messages = {1, 40};
    }
    BrowserOptions plain;
    plain.ansi = false;
    auto b = MakeBrowserWorld(confs, plain);
    b->w.files.Put(b->IndexPath(1), c.index);
    EXPECT_EQ(LowMsgAt(b->ctx, 1), c.low);

    b->w.port.Receive("L\x1b[B\r" + c.typed + "\rQY\r", 1);
    RunLoop(*b);
    EXPECT_EQ(b->ctx.conferences.HighMsg[1], c.high);
    const std::string high = std::to_string(c.high);
    EXPECT_EQ(b->Cols(5, 74, 78), std::string(5 - high.size(), ' ') + high);
    EXPECT_EQ(b->ctx.conferences.LastRead[1], c.saved);
    EXPECT_EQ(b->ctx.user.LastReadMsg(1), c.saved);
    EXPECT_EQ(b->w.files.OpenHandles(), 0);
  }
}

// ---------------------------------------------------------------------------
// Information files that are not tidy text.
// ---------------------------------------------------------------------------

TEST(BadHostDataInfoFiles, NulsLongLinesAndNoLineEnds) {
  const std::string nul(1, '\0');
  std::string alphabet;
  for (int i = 0; i < 10000; ++i) alphabet.push_back(static_cast<char>('a' + i % 26));
  struct Case {
    const char* what;
    std::string text;
    std::string sent;  // the caller's bytes of the file (each line + LF CR)
    int pageWaits;     // before the closing wait
  };
  const std::vector<Case> cases = {
      {"NULs inside and as lines", "A" + nul + "B\r\n" + nul + nul + "\r\nEnd",
       "A" + nul + "B\n\r" + nul + nul + "\n\rEnd\n\r", 0},
      {"10,000 NULs, no line end", std::string(10000, '\0'), std::string(255, '\0') + "\n\r", 0},
      {"a 10,000-character line, then a short one", std::string(10000, 'x') + "\r\nnext\r\n",
       std::string(255, 'x') + "\n\rnext\n\r", 0},
      {"10,000 characters and no line end", alphabet, alphabet.substr(0, 255) + "\n\r", 0},
      {"CR LF split over the file's 4096-byte reads", std::string(4095, 'y') + "\r\nafter\r\n",
       std::string(255, 'y') + "\n\rafter\n\r", 0},
      {"10,000 empty lines", std::string(10000, '\r'), "", 10000 / 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestConference> confs(2);
    confs[0].name = "Info";
    confs[1].name = "Other";
    BrowserOptions plain;
    plain.ansi = false;
    auto b = MakeBrowserWorld(confs, plain);
    b->ctx.host.SetInfoDir(kInfoDir);
    b->ctx.colours.EnterScroll = 2;  // a quiet Enter wait: only the file's bytes
    b->w.files.Put(kInfoDir + "\\BL0C0", c.text);
    // One Enter a wait, at 100 ms steps so that no wait takes two.
    b->w.port.Receive("I", 1);
    for (int i = 0; i <= c.pageWaits; ++i)
      b->w.port.Receive("\r", 100 + 100 * static_cast<uint64_t>(i));
    b->w.port.Receive("Q", 100 * static_cast<uint64_t>(c.pageWaits + 3));
    RunLoop(*b);
    EXPECT_EQ(b->w.port.ReceivePending(), 0u);

    const std::string all = b->w.port.Sent();
    const size_t infoStart = all.find(kClear, all.find("Other"));
    ASSERT_NE(infoStart, std::string::npos);
    const size_t infoEnd = all.find(kClear, infoStart + kClear.size());
    ASSERT_NE(infoEnd, std::string::npos) << "the list was not drawn again";
    std::string shown = all.substr(infoStart + kClear.size(), infoEnd - infoStart - kClear.size());
    EXPECT_EQ(Count(shown, kBlanker), static_cast<size_t>(c.pageWaits));
    if (c.pageWaits == 0) {
      EXPECT_EQ(shown.substr(0, c.sent.size()), c.sent);
      EXPECT_EQ(Count(shown, "\n\r"), Count(c.sent, "\n\r"));
    } else {
      EXPECT_EQ(Count(shown, "\n\r"), 10000u);
    }
    // The list is back, cursor on its first row.
    EXPECT_EQ(b->Row(4).substr(0, 5), ">Info");
  }
}

}  // namespace
}  // namespace tovrix
