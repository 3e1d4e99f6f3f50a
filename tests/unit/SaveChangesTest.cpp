#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostdata/Catalogue.h"
#include "browser/SaveQuestion.h"
#include "tests/support/FakeWorld.h"
#include "visit/ProgramEnd.h"
#include "tests/support/Count.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

using testing::Count;
using testing::ExitCodeOf;

constexpr const char* kUsers = "C:\\HOST\\USERS.DAT";
// Records are 1024 bytes and numbered from 0, so the caller's record is bytes 2048 to 3071, the
// last one in the file.
constexpr uint16_t kUser = 2;
// The highest conference number, inclusive: six words, 0 to 5, take part in a save.
constexpr uint8_t kLastConference = 5;

// Three users in USERS.DAT, every byte distinct-ish; the caller is user 2, whose
// record start-up has read; the working arrays are loaded.
class SaveChangesTest : public ::testing::Test {
 protected:
  SaveChangesTest() {
    ctx.host.SetHostDir("C:\\HOST");
    ctx.host.SetLastConference(kLastConference);
    ctx.userNumber = kUser;
    w.GoRemote();
    for (size_t i = 0; i < 3 * 1024; ++i) original.push_back(static_cast<char>((i * 31 + 7) % 251));
    w.files.Put(kUsers, original);
    std::copy(original.begin() + kUser * 1024, original.begin() + (kUser + 1) * 1024,
              ctx.user.raw.begin());
    startup = ctx.user;
    LoadWorkingArrays(ctx);
    w.clock.limitMs = w.clock.nowMs + 10 * 60 * 1000;
  }

  // The file as it should be when the words the visit changed (of conferences 0..5)
  // are saved into before.
  std::string Expected(const std::string& before) const {
    std::string out = before;
    for (int c = 0; c <= kLastConference; ++c) {
      if (ctx.conferences.LastRead[c] == startup.LastReadMsg(c)) continue;
      const size_t at = kUser * 1024 + UserRecord::kConfOffset + 3 * c;
      out[at] = static_cast<char>(ctx.conferences.LastRead[c] & 0xFF);
      out[at + 1] = static_cast<char>(ctx.conferences.LastRead[c] >> 8);
    }
    return out;
  }

  // Another world at the same point of the same visit, for a case of its own.
  Context& SameVisit(FakeWorld& fresh) const {
    fresh.GoRemote();
    fresh.clock.limitMs = fresh.clock.nowMs + 10 * 60 * 1000;
    Context& x = fresh.ctx;
    // Only the visit's state is carried over. The fresh world has no USERS.DAT until the test puts
    // one there, and the returned reference is good only as long as `fresh` lives.
    x.host = ctx.host;
    x.user = ctx.user;
    x.userNumber = kUser;
    x.conferences = ctx.conferences;
    return x;
  }

  FakeWorld w;
  Context& ctx = w.ctx;
  std::string original;
  UserRecord startup;  // the caller's record as start-up read it
};

TEST_F(SaveChangesTest, Answers) {
  struct Case {
    const char* keys;
    bool saved;
    size_t asks;
  };
  const std::vector<Case> cases = {
      {"y\r", true, 1},  {"Y\r", true, 1},  {" \r", true, 1},    {"\r", true, 1},
      {"n\r", false, 1}, {"N\r", false, 1}, {"x\ry\r", true, 2}, {"x\r7\rN\r", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    FakeWorld fresh;
    Context& x = SameVisit(fresh);
    x.conferences.LastRead[1] = 999;  // a changed last-read word
    fresh.files.Put(kUsers, original);
    fresh.keyboard.Type(c.keys);
    EXPECT_EQ(SaveChanges(x), c.saved ? SaveOutcome::Saved : SaveOutcome::Declined);
    EXPECT_EQ(fresh.keyboard.Pending(), 0u);
    const std::string sent = fresh.port.Sent();
    EXPECT_EQ(Count(sent, "\x1b[3;26H \b"), c.asks);
    EXPECT_EQ(Count(sent, "[Save changes (Enter=Y)?   ]"), 1u);
    const std::string file = fresh.files.Get(kUsers);
    if (c.saved) {
      EXPECT_EQ(file.substr(kUser * 1024 + UserRecord::kConfOffset + 3, 2),
                std::string("\xE7\x03", 2));
      EXPECT_EQ(x.user.LastReadMsg(1), 999);
    } else {
      EXPECT_EQ(file, original);
      EXPECT_EQ(fresh.files.openAttempts, 0);
    }
  }
}

TEST_F(SaveChangesTest, LogSaysWhetherItWroteAndHowManyWordsChanged) {
  struct Case {
    std::vector<int> changed;  // conferences whose word the visit changed
    const char* keys;
    std::string event;
  };
  const std::vector<Case> cases = {
      {{}, "", "save: nothing changed"},
      {{9}, "", "save: nothing changed"},  // above LastConference
      {{1}, "n\r", "save: not saved (caller said N), 1 word changed"},
      {{0, 3, 5}, "x\rN\r", "save: not saved (caller said N), 3 words changed"},
      {{1}, "\r", "save: saved 1 word to C:\\HOST\\USERS.DAT record 2"},
      {{2, 4}, "y\r", "save: saved 2 words to C:\\HOST\\USERS.DAT record 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    FakeWorld fresh;
    Context& x = SameVisit(fresh);
    for (int conf : c.changed)
      x.conferences.LastRead[conf] = static_cast<uint16_t>(x.conferences.LastRead[conf] + 1);
    fresh.files.Put(kUsers, original);
    fresh.keyboard.Type(c.keys);
    SaveChanges(x);
    EXPECT_EQ(fresh.log.events, std::vector<std::string>{c.event});
  }
}

TEST_F(SaveChangesTest, PromptOnRowThreeInItsColours) {
  ctx.display.AnsiOn = true;
  ctx.conferences.LastRead[0] = 1;
  w.keyboard.Type("n\r");
  SaveChanges(ctx);
  // Column 26 is the answer cell, where the editor echoes the answer.
  const std::string row = w.screen().RowText(3);
  EXPECT_EQ(row.substr(0, 25), "[Save changes (Enter=Y)? ");
  EXPECT_EQ(row.substr(26, 2), " ]");
  const std::vector<std::pair<int, uint8_t>> colours = {{1, 8},   {2, 3},  {14, 3}, {15, 15},
                                                        {23, 15}, {24, 3}, {27, 3}, {28, 8}};
  for (const auto& [col, colour] : colours)
    EXPECT_EQ(w.screen().At(col, 3).attr & 0x0F, colour) << col;
  const std::string sent = w.port.Sent();
  EXPECT_NE(
      sent.find(
          "\x1b[3;1H\x1b[0m\x1b[1;30m[\x1b[0m\x1b[0;36mSave changes \x1b[0m\x1b[1;37m(Enter=Y)"
          "\x1b[0m\x1b[0;36m?   \x1b[0m\x1b[1;30m]\x1b[0m\x1b[0;37m\x1b[3;26H \b"),
      std::string::npos);
  // Ends in black background and light grey.
  const std::string tail = "\x1b[40m\x1b[0m\x1b[0;37m";
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

TEST_F(SaveChangesTest, SavedRecordIsByteExactAndKeepsOtherWritersChanges) {
  ctx.conferences.LastRead[0] = kNotMember;  // resigned
  ctx.conferences.LastRead[3] = 12;          // joined or edited
  ctx.conferences.LastRead[5] = 0;
  ctx.conferences.LastRead[9] = 77;  // above LastConference: never saved
  // Another node changes the caller's record during the visit: outside the words,
  // inside an unchanged conference's word, and in an access byte.
  std::string onDisk = original;
  onDisk[kUser * 1024 + 10] = 'Z';
  onDisk[kUser * 1024 + UserRecord::kConfOffset + 3 * 2] = 0x55;
  onDisk[kUser * 1024 + UserRecord::kConfOffset + 3 * 4 + 2] = 0x03;
  w.files.Put(kUsers, onDisk);
  w.keyboard.Type("Y\r");
  SaveChanges(ctx);

  const std::string file = w.files.Get(kUsers);
  ASSERT_EQ(file.size(), original.size());
  // Conference 2's word was not changed in the visit, so it keeps what the other
  // node put there; everything but the saved words is the disk's.
  EXPECT_EQ(file, Expected(onDisk));
  EXPECT_EQ(file.substr(kUser * 1024 + 10, 1), "Z");
  EXPECT_EQ(static_cast<uint8_t>(file[kUser * 1024 + UserRecord::kConfOffset + 3 * 2]), 0x55);
  EXPECT_EQ(static_cast<uint8_t>(file[kUser * 1024 + UserRecord::kConfOffset + 3 * 4 + 2]), 0x03);
  EXPECT_EQ(file.substr(0, 2048), original.substr(0, 2048));
  EXPECT_EQ(std::string(ctx.user.raw.begin(), ctx.user.raw.end()), file.substr(2048));
  EXPECT_EQ(ctx.user.LastReadMsg(9), startup.LastReadMsg(9));
  // The re-read and the write under one exclusive open.
  EXPECT_EQ(w.files.openAttempts, 1);
  EXPECT_EQ(w.files.lastOpenMode, kModeReadWriteExclusive);
  EXPECT_EQ(w.files.OpenHandles(), 0);
}

// The last user number is also the number that means "append" to a record write,
// which would put the caller's record after its own, past the end of the file.
TEST_F(SaveChangesTest, UserNumber65535IsSavedInPlace) {
  constexpr size_t kLastUser = 65535;
  FakeWorld fresh;
  Context& x = SameVisit(fresh);
  x.userNumber = kLastUser;
  x.conferences.LastRead[1] = 999;
  std::string users((kLastUser + 1) * 1024, 'u');
  users.replace(kLastUser * 1024, 1024, original.substr(kUser * 1024, 1024));
  fresh.files.Put(kUsers, users);
  fresh.keyboard.Type("Y\r");
  ASSERT_EQ(SaveChanges(x), SaveOutcome::Saved);
  std::string want = users;
  want.replace(kLastUser * 1024 + UserRecord::kConfOffset + 3, 2, "\xE7\x03");
  const std::string file = fresh.files.Get(kUsers);
  EXPECT_EQ(file.size(), want.size());
  EXPECT_TRUE(file == want) << "record 65535 was not written in its place";
}

// The same caller on two nodes that both read the record at start: node B saves
// first, then node A, each with its own changes. A writes only the words it
// changed, so B's saved words stay, and A's log counts A's words alone.
TEST_F(SaveChangesTest, TwoNodesOfOneCallerKeepEachOthersSavedWords) {
  struct Case {
    const char* what;
    std::map<int, uint16_t> b, a;  // conference -> the word each visit left
    std::map<int, uint16_t> want;  // the words on disk after both saves
    std::string aEvent;
  };
  const uint16_t w1 = ctx.user.LastReadMsg(1);
  const std::vector<Case> cases = {
      {"different words",
       {{4, 4444}},
       {{1, 1111}},
       {{4, 4444}, {1, 1111}},
       "save: saved 1 word to C:\\HOST\\USERS.DAT record 2"},
      {"B resigns one and edits another, A edits two",
       {{0, kNotMember}, {5, 55}},
       {{1, 1111}, {3, 333}},
       {{0, kNotMember}, {5, 55}, {1, 1111}, {3, 333}},
       "save: saved 2 words to C:\\HOST\\USERS.DAT record 2"},
      {"the same word: the later save has it",
       {{1, 2222}},
       {{1, 1111}},
       {{1, 1111}},
       "save: saved 1 word to C:\\HOST\\USERS.DAT record 2"},
      {"A changed B's word and back: A asks nothing",
       {{1, 2222}},
       {{1, w1}},
       {{1, 2222}},
       "save: nothing changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld nodeB, nodeA;
    Context& b = SameVisit(nodeB);
    Context& a = SameVisit(nodeA);
    for (const auto& [conf, word] : c.b) b.conferences.LastRead[conf] = word;
    for (const auto& [conf, word] : c.a) a.conferences.LastRead[conf] = word;
    nodeB.files.Put(kUsers, original);
    nodeB.keyboard.Type("Y\r");
    ASSERT_EQ(SaveChanges(b), SaveOutcome::Saved);
    // One USERS.DAT: A finds what B left.
    nodeA.files.Put(kUsers, nodeB.files.Get(kUsers));
    nodeA.keyboard.Type("Y\r");
    SaveChanges(a);

    std::string want = original;
    for (const auto& [conf, word] : c.want) {
      const size_t at = kUser * 1024 + UserRecord::kConfOffset + 3 * static_cast<size_t>(conf);
      want[at] = static_cast<char>(word & 0xFF);
      want[at + 1] = static_cast<char>(word >> 8);
    }
    EXPECT_EQ(nodeA.files.Get(kUsers), want);
    EXPECT_EQ(nodeA.log.events, std::vector<std::string>{c.aEvent});
  }
}

// USERS.DAT changed under the visit so that the caller's record is no longer there
// whole: the save writes nothing at all, says why, and tells the caller as a failed
// write does.
TEST_F(SaveChangesTest, RecordNoLongerThereIsNeverWrittenNorTheFileMade) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: removed
    bool removedAfterTheQuestion;     // between the answer and the open
    SaveOutcome why;
  };
  const std::vector<Case> cases = {
      {"removed", std::nullopt, false, SaveOutcome::NoUsersFile},
      {"removed after the answer", original, true, SaveOutcome::NoUsersFile},
      {"emptied", std::string(), false, SaveOutcome::RecordGone},
      {"shrunk to the records before the caller's", original.substr(0, 2048), false,
       SaveOutcome::RecordGone},
      {"shrunk into the caller's record", original.substr(0, 2048 + 100), false,
       SaveOutcome::RecordGone},
      {"one byte short of the record", original.substr(0, 3 * 1024 - 1), false,
       SaveOutcome::RecordGone},
  };
  for (const Case& c : cases) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (whole ? ", question and answer" : ", the write alone"));
      FakeWorld fresh;
      Context& x = SameVisit(fresh);
      x.conferences.LastRead[4] = 4444;
      if (c.file) fresh.files.Put(kUsers, *c.file);
      if (c.removedAfterTheQuestion)
        fresh.files.beforeOpen = [&](const std::string& path) { fresh.files.Remove(path); };
      if (whole) {
        fresh.keyboard.Type("\r");
        EXPECT_EQ(ExitCodeOf([&] { SaveChanges(x); }), 0);
        EXPECT_EQ(Count(fresh.port.Sent(), std::string("Could not write to ") + kUsers + "\r\n"),
                  1u);
        EXPECT_FALSE(fresh.port.isOpen);
      } else {
        EXPECT_EQ(WriteLastReadWords(x), c.why);
        EXPECT_EQ(fresh.port.Sent(), "");
      }
      EXPECT_EQ(fresh.files.Exists(kUsers), c.file && !c.removedAfterTheQuestion);
      if (fresh.files.Exists(kUsers)) {
        EXPECT_TRUE(fresh.files.Get(kUsers) == *c.file) << "USERS.DAT was written";
      }
      EXPECT_EQ(fresh.port.Sent().find("Sharing violation"), std::string::npos) << "no retry";
      EXPECT_EQ(fresh.files.OpenHandles(), 0);
      EXPECT_EQ(x.user.LastReadMsg(4), ctx.user.LastReadMsg(4));
    }
  }
}

TEST_F(SaveChangesTest, NoPromptWithoutChanges) {
  struct Case {
    const char* what;
    int conference;
    uint16_t value;  // set, then the test restores the start-up value for "undone"
    bool undo;
  };
  const std::vector<Case> cases = {
      {"only moved around", -1, 0, false},
      {"joined and resigned again", 1, 0, true},
      {"changed above LastConference", 9, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.port.ClearSent();
    // Restores the start values, because all cases share one world and the previous case may have
    // left a changed word.
    LoadWorkingArrays(ctx);
    if (c.conference >= 0) {
      const uint16_t before = ctx.conferences.LastRead[c.conference];
      ctx.conferences.LastRead[c.conference] = c.value;
      // Putting the old value back counts as no change: the decision compares values and does not
      // remember that a word was touched.
      if (c.undo) ctx.conferences.LastRead[c.conference] = before;
    }
    EXPECT_EQ(SaveChanges(ctx), SaveOutcome::NothingChanged);
    EXPECT_EQ(w.port.Sent().find("Save changes"), std::string::npos);
    EXPECT_EQ(w.files.openAttempts, 0);
    EXPECT_EQ(w.files.Get(kUsers), original);
  }
}

TEST_F(SaveChangesTest, FileHeldBrieflyByAnotherNodeIsWaitedForSilently) {
  ctx.conferences.LastRead[2] = 321;
  w.files.HoldFor(kUsers, 2500);
  w.keyboard.Type("y\r");
  const uint64_t before = w.clock.nowMs;
  SaveChanges(ctx);
  // The time is the fake clock's, so the wait costs no real time. A file in use is tried again
  // until it is free, unlike a missing or shortened one, which fails at once.
  EXPECT_GE(w.clock.nowMs - before, 2500u);
  EXPECT_EQ(w.files.Get(kUsers), Expected(original));
  EXPECT_EQ(w.port.Sent().find("Sharing violation"), std::string::npos);
  EXPECT_EQ(w.port.Sent().find("Could not"), std::string::npos);
}

TEST_F(SaveChangesTest, FullDiskEndsWithMessage) {
  ctx.conferences.LastRead[2] = 321;
  w.files.diskRoom = 100;
  w.keyboard.Type("y\r");
  try {
    SaveChanges(ctx);
    FAIL() << "expected the program to end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_NE(w.port.Sent().find(std::string("Could not write to ") + kUsers + "\r\n"),
            std::string::npos);
  EXPECT_EQ(w.log.Of("end"), std::vector<std::string>{std::string("end: full disk, exit code 0: ") +
                                                      kUsers + ": 100 of 1024 bytes written"});
  EXPECT_EQ(w.files.openAttempts, 1);
}

}  // namespace
}  // namespace tovrix
