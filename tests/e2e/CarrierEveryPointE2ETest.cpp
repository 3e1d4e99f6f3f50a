// One scripted remote visit - the probe answer, moves, a join, a last-read edit, a
// search, a goto, an information file, the help screen, and Q with the save question
// answered "Y" - cut short by a hang-up after every prefix of the caller's keys. Every
// cut run must end as a lost call (exit code 0, "CARRIER LOST!"), leave USERS.DAT byte
// for byte as it was and put the terminals back; only the whole script saves.
//
// When the pty's master side closes, Linux hangs up every descriptor of the slave as
// well: its modes can then neither be read nor set, and there is nothing left to put
// back. So the line's modes are checked in a second run per prefix that ends on a
// SIGHUP with the line still there; the sysop's terminal is checked in every run.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/PtyVisit.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

struct Step {
  const char* keys;
  const char* answer;  // a text the answer holds ("" = none to wait for)
  int quietMs;         // then the output must rest this long...
  int capMs;           // ...or this much time pass (the Enter prompts animate)
};

const std::vector<Step> kScript = {
    {"\x1b[1;1R", "Third", 250, 2000},        // the probe's answer: the list
    {"\x1b[B", "", 200, 1500},                // down to "Second"
    {" ", "", 250, 3000},                     // join it (the cursor moves on)
    {"\x1b[A", "", 200, 1500},                // back up to "Second"
    {"\r", "", 200, 1500},                    // edit its last-read number...
    {"4\r", "", 250, 2000},                   // ...to 4 (it holds 1-5)
    {"K", "Keyword: ", 200, 1500},            // keyword search...
    {"thi\r", "", 250, 2000},                 // ...finds "Third"
    {"G", "Enter conference #:", 200, 1500},  // go to...
    {"1\r", "", 250, 2000},                   // ...position 1
    {"I", "About conference", 150, 500},      // its information file
    {"\r", "Third", 250, 2000},               // back to the list
    {"H", "join/resign", 150, 500},           // the help screen
    {"\r", "Third", 250, 2000},               // back to the list
    {"Q", "Save changes ", 200, 1500},        // quit: the save question
    {"Y", "", 150, 1000},                     // "Y"...
    {"\r", "", 0, 0},                         // ...and Enter: saved, the end
};

bool LongForm() {
  const char* v = std::getenv("TOVRIX_LONG_TESTS");
  return v && std::string(v) == "1";
}

// How a run is cut.
enum class Cut {
  None,       // every key, no hang-up: the control
  LineClose,  // the caller's side of the line closes
  Sighup,     // the host's hang-up signal, the line still there
};

struct CutRun {
  size_t keys = 0;  // steps sent in full
  Cut cut = Cut::None;
  size_t midBytes = 0;  // long form: cut after this much of the next step's answer
  // Results, filled by the run's thread.
  std::string failure;  // a set-up step that did not happen
  Ending ending;
  std::string local;
  std::string usersBefore, usersAfter;
  bool lineRestored = false, keyboardRestored = false;
};

std::string Describe(const CutRun& r) {
  std::string s = std::to_string(r.keys) + " keys";
  if (r.midBytes) s += " + " + std::to_string(r.midBytes) + " bytes of the next answer";
  s += r.cut == Cut::None ? ", no hang-up" : r.cut == Cut::LineClose ? ", line closed" : ", SIGHUP";
  return s;
}

void Perform(CutRun& r) {
  TempDir dir;
  BoardBuilder board = MakeSmallBoard(dir);
  for (int c = 0; c < 3; ++c)
    board.files["INFO/BL" + std::to_string(c) + "C0.GR"] =
        "About conference " + std::to_string(c) + "\r\nA second line.\r\n";
  board.WriteTo(dir.path());
  r.usersBefore = ReadFileBytes(dir / "USERS.DAT");
  {
    PtyVisit v({dir / "VORN.CFG", std::to_string(kCaller)}, true);
    if (!v.WaitFor("\x1b[6n")) r.failure = "no probe";
    for (size_t i = 0; i < r.keys && r.failure.empty(); ++i) {
      const Step& s = kScript[i];
      const size_t mark = v.Caller().size();
      v.SendCaller(s.keys);
      if (*s.answer && !v.WaitFor(s.answer, mark)) {
        r.failure = std::string("no answer to step ") + std::to_string(i);
        break;
      }
      if (s.capMs > 0) v.Quiet(s.quietMs, s.capMs);
    }
    if (r.failure.empty() && r.midBytes > 0 && r.keys < kScript.size()) {
      const size_t mark = v.Caller().size();
      v.SendCaller(kScript[r.keys].keys);
      v.WaitForBytes(mark + r.midBytes, 3000);  // a short answer is cut after its end
    }
    if (r.cut == Cut::LineClose) v.HangUp();
    if (r.cut == Cut::Sighup) v.Signal(SIGHUP);
    r.ending = v.Wait(10000);
    r.local = v.Local();
    r.lineRestored = v.Line().Restored();
    r.keyboardRestored = v.Keyboard().Restored();
  }
  r.usersAfter = ReadFileBytes(dir / "USERS.DAT");
}

// Runs side by side: each waits mostly for the program's answers.
void PerformAll(std::vector<CutRun>& runs, size_t batch) {
  for (size_t from = 0; from < runs.size(); from += batch) {
    std::vector<std::thread> threads;
    for (size_t i = from; i < runs.size() && i < from + batch; ++i)
      threads.emplace_back([&runs, i] { Perform(runs[i]); });
    for (auto& t : threads) t.join();
  }
}

void ExpectLostCall(const CutRun& r) {
  SCOPED_TRACE(Describe(r));
  EXPECT_EQ(r.failure, "");
  EXPECT_TRUE(r.ending.exited) << "signal " << r.ending.signal;
  EXPECT_EQ(r.ending.code, 0);
  EXPECT_NE(r.local.find("CARRIER LOST!"), std::string::npos) << r.local;
  EXPECT_EQ(r.usersAfter, r.usersBefore) << "USERS.DAT was written";
  EXPECT_TRUE(r.keyboardRestored);
  if (r.cut == Cut::Sighup) {
    EXPECT_TRUE(r.lineRestored);
  }
}

UserRecord CallerRecord(const std::string& usersDat) {
  UserRecord u;
  if (usersDat.size() >= (kCaller + 1) * UserRecord::kSize)
    std::copy_n(usersDat.begin() + kCaller * UserRecord::kSize, UserRecord::kSize, u.raw.begin());
  return u;
}

TEST(CarrierEveryPointE2E, AHangUpAfterAnyPrefixOfTheVisitSavesNothing) {
  std::vector<CutRun> runs;
  for (size_t keys = 0; keys < kScript.size(); ++keys) {
    for (const Cut cut : {Cut::LineClose, Cut::Sighup}) {
      CutRun r;
      r.keys = keys;
      r.cut = cut;
      runs.push_back(r);
    }
  }
  CutRun control;
  control.keys = kScript.size();
  runs.push_back(control);
  PerformAll(runs, runs.size());

  for (const CutRun& r : runs) {
    if (r.cut != Cut::None) {
      ExpectLostCall(r);
      continue;
    }
    SCOPED_TRACE(Describe(r));
    EXPECT_EQ(r.failure, "");
    EXPECT_TRUE(r.ending.exited);
    EXPECT_EQ(r.ending.code, 0);
    EXPECT_EQ(r.local.find("CARRIER LOST!"), std::string::npos) << r.local;
    EXPECT_TRUE(r.lineRestored);
    EXPECT_TRUE(r.keyboardRestored);
    // The script's changes, and nothing else of the file.
    const UserRecord before = CallerRecord(r.usersBefore), after = CallerRecord(r.usersAfter);
    EXPECT_EQ(before.LastReadMsg(1), 0xFFFF);
    EXPECT_EQ(after.LastReadMsg(1), 4) << "joined, then edited";
    EXPECT_EQ(after.LastReadMsg(0), before.LastReadMsg(0));
    EXPECT_EQ(after.LastReadMsg(2), before.LastReadMsg(2));
    ASSERT_EQ(r.usersAfter.size(), r.usersBefore.size());
    EXPECT_EQ(r.usersAfter.substr(0, kCaller * UserRecord::kSize),
              r.usersBefore.substr(0, kCaller * UserRecord::kSize));
  }
}

// Long form: the line drops while the program is still answering a key, a few
// bytes into its answer, at several offsets.
TEST(CarrierEveryPointE2E, AHangUpInTheMiddleOfAnyAnswerSavesNothing) {
  if (!LongForm()) GTEST_SKIP() << "long form: TOVRIX_LONG_TESTS=1";
  std::vector<CutRun> runs;
  // The last key's answer is the save itself, where a cut may come after the write.
  for (size_t keys = 0; keys + 1 < kScript.size(); ++keys) {
    for (const size_t bytes : {1, 5, 40, 300}) {
      CutRun r;
      r.keys = keys;
      r.midBytes = bytes;
      r.cut = Cut::LineClose;
      runs.push_back(r);
    }
  }
  PerformAll(runs, 24);
  for (const CutRun& r : runs) ExpectLostCall(r);
}

}  // namespace
}  // namespace tovrix::e2e
