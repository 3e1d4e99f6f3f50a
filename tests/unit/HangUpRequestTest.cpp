// A hang-up request (SIGHUP, or SIGTERM from the host) ends the visit wherever the
// program is, the way a lost carrier does: exit code 0, "CARRIER LOST!" on the local
// screen, the port closed, nothing written to USERS.DAT, and no wait running past
// the request.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserState.h"
#include "browser/Header.h"
#include "hostdata/Catalogue.h"
#include "browser/SaveQuestion.h"
#include "session/Startup.h"
#include "terminal/EnterPrompts.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "tests/support/Count.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/RecordingWorld.h"
#include "tools/board/SampleBoard.h"

namespace tovrix {
namespace {

using testing::Count;
using testing::ExitCodeOf;

// The fake file system is keyed by these full paths, so they have to agree with the directory
// given to MakeSampleBoard.
const std::string kCfg = "C:\\BBS\\VORN.CFG";
const std::string kUsers = "C:\\BBS\\USERS.DAT";
constexpr uint64_t kSecond = 1000;

// The sample host on the fake file system; the whole program runs on it with keys
// and the request scripted in simulated time.
struct VisitWorld : testing::RecordingWorld {
  BoardBuilder board = MakeSampleBoard("C:\\BBS");
  std::string usersBefore;
  uint64_t start = 0;

  // usersBefore is read back after the loop over board.files, so it holds the bytes the program
  // will really find. The clock limit lies 20 simulated minutes after start, well past the latest
  // request used here, at 25.4 seconds.
  VisitWorld() {
    ctx.programPath = "/door/tovrix";
    files.Put(kCfg, board.ConfigBytes());
    files.Put(kUsers, board.UsersDat());
    for (const auto& [name, bytes] : board.files) files.Put("C:\\BBS\\" + name, bytes);
    usersBefore = files.Get(kUsers);
    start = clock.nowMs;
    clock.limitMs = start + 20 * 60 * kSecond;
  }
  // The clock takes an absolute time, so start is added here: HangUpAt(25 * kSecond + 400) sets
  // start + 25400.
  void HangUpAt(uint64_t ms) { clock.hangUpAtMs = start + ms; }
  // Keys from the caller (remote) or the local keyboard, ms after the start.
  void Keys(bool remote, const std::string& keys, uint64_t ms) {
    if (remote)
      port.Receive(keys, ms);
    else
      keyboard.Type(keys, ms);
  }
  // ExitCodeOf yields an optional, and an empty one compares unequal to 0. A run that gives no
  // exit code therefore fails the check as well.
  std::optional<int> Run(bool remote) {
    ctx.args =
        remote ? std::vector<std::string>{kCfg, "1"} : std::vector<std::string>{kCfg, "1", "LOCAL"};
    return ExitCodeOf([&] { RunProgram(ctx); });
  }
};

// Ended as a lost call, right at the request.
void ExpectEndedByTheRequest(const VisitWorld& w, std::optional<int> code) {
  EXPECT_EQ(code, 0);
  // This count and the next check work together: the message appears once, and nothing is printed
  // after it.
  EXPECT_EQ(Count(w.transcript, "\r\nCARRIER LOST!\r\n"), 1u) << w.transcript;
  EXPECT_TRUE(w.transcript.ends_with("\r\nCARRIER LOST!\r\n")) << w.transcript;
  // Simulated time allows an exact comparison: a request at 25400 ms fails if the program first
  // notices it at 26000. The dereference needs a request to be set, so each arrange function must
  // call HangUpAt.
  EXPECT_EQ(w.clock.nowMs, *w.clock.hangUpAtMs) << "a wait ran past the request";
  EXPECT_EQ(w.files.Get(kUsers), w.usersBefore) << "nothing is saved";
  EXPECT_FALSE(w.port.isOpen);
  EXPECT_EQ(w.files.OpenHandles(), 0);
}

struct PlaceCase {
  const char* place;
  bool remote;
  // Runs before the program starts, so the whole visit is scripted in advance. The flag repeats
  // the case's remote, which lets one captureless lambda serve both kinds of visit.
  std::function<void(VisitWorld&, bool remote)> arrange;  // keys, held files, the request
  const char* shownBefore;  // a text the visit got to before the request ("" = none)
};

// The reply is an ANSI cursor position report for row 1, column 1. A local visit gets no reply,
// and a remote case that leaves this call out stays in the probe or goes on to the warning
// question.
void AnswerProbe(VisitWorld& w, bool remote) {
  if (remote) w.port.Receive("\x1b[1;1R");
}

TEST(HangUpRequest, EndsTheVisitAsALostCarrierAtEveryKindOfPlace) {
  std::vector<PlaceCase> cases;
  // Seven places run both remote and local, which makes 14 cases; the four added after the loop
  // bring the total to 18.
  for (const bool remote : {true, false}) {
    cases.push_back({"start-up: configuration file held by another node", remote,
                     [](VisitWorld& w, bool) {
                       w.files.HoldForever(kCfg);
                       w.HangUpAt(25 * kSecond + 400);
                     },
                     "Sharing violation on"});
    cases.push_back({"start-up: USERS.DAT held by another node", remote,
                     [](VisitWorld& w, bool) {
                       w.files.HoldForever(kUsers);
                       w.HangUpAt(3 * kSecond + 10);
                     },
                     ""});
    cases.push_back({"browser waiting for a key", remote,
                     [](VisitWorld& w, bool r) {
                       AnswerProbe(w, r);
                       w.HangUpAt(7 * kSecond + 3);
                     },
                     "Preparing browser for"});
    cases.push_back({"last-read number prompt", remote,
                     [](VisitWorld& w, bool r) {
                       AnswerProbe(w, r);
                       w.Keys(r, "\r", 3 * kSecond);
                       w.HangUpAt(9 * kSecond);
                     },
                     ""});
    cases.push_back({"keyword prompt, after part of an answer", remote,
                     [](VisitWorld& w, bool r) {
                       AnswerProbe(w, r);
                       w.Keys(r, "K", 3 * kSecond);
                       // No Enter follows, so the prompt is still open at the request two seconds
                       // later. Finding "nor" in the transcript shows that the typed part had
                       // reached the screen.
                       w.Keys(r, "nor", 4 * kSecond);
                       w.HangUpAt(6 * kSecond);
                     },
                     "nor"});
    cases.push_back({"help screen's Enter prompt", remote,
                     [](VisitWorld& w, bool r) {
                       AnswerProbe(w, r);
                       w.Keys(r, "H", 3 * kSecond);
                       w.HangUpAt(8 * kSecond + 25);
                     },
                     ""});
    cases.push_back({"the first key's pass: the key waits behind the request", remote,
                     [](VisitWorld& w, bool r) {
                       AnswerProbe(w, r);
                       // Key and request fall due at the same millisecond. The request has to win,
                       // so the visit must still end as a lost call and not through whatever the
                       // key would start.
                       w.Keys(r, "Q", 5 * kSecond);
                       w.HangUpAt(5 * kSecond);
                     },
                     ""});
  }
  cases.push_back(
      {"ANSI probe, unanswered", true, [](VisitWorld& w, bool) { w.HangUpAt(300); }, ""});
  // Nobody answers the probe here either, but the request comes at 5 seconds instead of 300 ms, by
  // which time the question must be on the screen.
  cases.push_back({"ANSI warning question", true,
                   [](VisitWorld& w, bool) { w.HangUpAt(5 * kSecond); },
                   "Proceed anyway (Enter=Y)? "});
  cases.push_back(
      {"request before anything ran", true, [](VisitWorld& w, bool) { w.HangUpAt(0); }, ""});
  cases.push_back(
      {"request before anything ran", false, [](VisitWorld& w, bool) { w.HangUpAt(0); }, ""});

  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.place) + (c.remote ? " (remote)" : " (LOCAL)"));
    // A fresh world for each case, because a finished visit leaves its clock moved on, its port
    // closed and its request set.
    VisitWorld w;
    c.arrange(w, c.remote);
    const std::optional<int> code = w.Run(c.remote);
    ExpectEndedByTheRequest(w, code);
    // Tests the first character, so "" skips the search; the pointer itself must not be null.
    if (*c.shownBefore) {
      EXPECT_NE(w.transcript.find(c.shownBefore), std::string::npos) << w.transcript;
    }
  }
}

// The places below are reached directly: the save question and its retries, a
// status message's pauses, the clear-to-send wait and the two Enter prompts.
class HangUpRequestAt : public ::testing::TestWithParam<bool> {
 protected:
  HangUpRequestAt() {
    ctx.host.SetHostDir("C:\\BBS");
    ctx.host.SetLastConference(3);
    ctx.userNumber = 1;
    ctx.line.LocalMode = !GetParam();
    w.port.isOpen = GetParam();
    w.keyboard.breakEnabled = false;
    ctx.display.AnsiOn = true;
    ctx.display.PageLength = 24;
    // Three records of 1024 bytes. The pattern repeats every 251 bytes, which does not divide
    // 1024, so the records differ: they begin with 0, 9 and 18. A write to the wrong place or with
    // the wrong record would show up.
    for (size_t i = 0; i < 3 * 1024; ++i) before.push_back(static_cast<char>(i * 13 % 251));
    w.files.Put(kUsers, before);
    // User number 1 has the second record, at offset 1 * 1024. The record must be in place before
    // LoadWorkingArrays, and the changed LastRead entry comes after it, so that the working copy
    // differs from what was loaded.
    std::copy(before.begin() + 1024, before.begin() + 2048, ctx.user.raw.begin());
    LoadWorkingArrays(ctx);
    ctx.conferences.LastRead[2] = 77;  // a change, so that leaving asks to save
    w.clock.limitMs = w.clock.nowMs + 20 * 60 * kSecond;
    start = w.clock.nowMs;
  }
  void Keys(const std::string& keys, uint64_t ms) {
    if (GetParam())
      w.port.Receive(keys, ms);
    else
      w.keyboard.Type(keys, ms);
  }
  // The time is counted from start, so a test that runs several waits in one world must move start
  // forward before each.
  void Expect(std::optional<int> code, uint64_t at) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Count(w.transcript, "\r\nCARRIER LOST!\r\n"), 1u) << w.transcript;
    EXPECT_EQ(w.clock.nowMs, start + at) << "a wait ran past the request";
    EXPECT_EQ(w.files.Get(kUsers), before);
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }

  // Members are initialised in the order declared: ctx refers into w and browser is built from
  // ctx, so w must stay first.
  testing::RecordingWorld w;
  Context& ctx = w.ctx;
  Browser browser{ctx};
  std::string before;
  uint64_t start = 0;
};

TEST_P(HangUpRequestAt, TheSaveQuestionSavesNothing) {
  Keys("Y", 2 * kSecond);  // an answer begun, never finished
  w.clock.hangUpAtMs = start + 4 * kSecond;
  Expect(ExitCodeOf([&] { SaveChanges(ctx); }), 4 * kSecond);
  EXPECT_NE(w.transcript.find("Save changes "), std::string::npos);
}

TEST_P(HangUpRequestAt, TheSaveRetriesStopWithoutWriting) {
  w.files.HoldForever(kUsers);
  Keys("Y\r", 1 * kSecond);
  w.clock.hangUpAtMs = start + 12 * kSecond + 500;  // in the thirteenth second's pause
  // Counted as a difference, so that earlier opens do not matter. From the answer at 1 second to
  // the request at 12.5 there are 11.5 seconds, in which at least 10 attempts are expected.
  const int attemptsBefore = w.files.openAttempts;
  Expect(ExitCodeOf([&] { SaveChanges(ctx); }), 12 * kSecond + 500);
  EXPECT_GE(w.files.openAttempts - attemptsBefore, 10) << "it did retry";
  EXPECT_NE(w.transcript.find("Sharing violation on"), std::string::npos);
}

TEST_P(HangUpRequestAt, StatusMessagePausesEndAtOnce) {
  for (const uint8_t fading : {0, 1}) {
    SCOPED_TRACE(fading ? "fading" : "plain");
    ctx.colours.ErrorFading = fading;
    // Both rounds share one world. Without clearing, the second round would count two CARRIER
    // LOST! messages where Expect wants one.
    w.transcript.clear();
    start = w.clock.nowMs;
    w.clock.hangUpAtMs = start + 150;
    Expect(ExitCodeOf([&] { ShowStatus(browser, "Obligatory"); }), 150);
    // The old request time has already passed and would end the next round at its start, so it is
    // taken back. The port is put back to open for the remote run, since ending the call closes
    // it.
    w.clock.hangUpAtMs.reset();
    w.port.isOpen = GetParam();
  }
}

TEST_P(HangUpRequestAt, EnterPromptsAndTheLineEditorEnd) {
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"Enter marquee", [&] { WaitEnterMarquee(ctx); }},
      {"help screen", [&] { ShowHelp(ctx); }},
      {"line editor", [&] { ReadLine(ctx, 6); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    w.transcript.clear();
    start = w.clock.nowMs;
    // The key arrives at 500 ms, yet the expected end is 2007 ms, so a wait that gave way to the
    // key would fail on the clock.
    Keys("x", 500);  // keys other than Enter do not end these waits
    w.clock.hangUpAtMs = start + 2 * kSecond + 7;
    Expect(ExitCodeOf(wait), 2 * kSecond + 7);
    w.clock.hangUpAtMs.reset();
    w.port.isOpen = GetParam();
  }
}

// Bool() supplies false and true, so each of the four TEST_P bodies runs twice; true means remote,
// as in the fixture's constructor.
INSTANTIATE_TEST_SUITE_P(RemoteAndLocal, HangUpRequestAt, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Remote" : "Local"; });

TEST(HangUpRequest, EndsTheClearToSendWait) {
  testing::RecordingWorld w;
  w.ctx.line.LocalMode = false;
  w.port.isOpen = true;
  w.port.cts = false;  // held off for good: without the request this waits for ever
  w.clock.hangUpAtMs = w.clock.nowMs + 3 * kSecond;
  EXPECT_EQ(ExitCodeOf([&] { SendChar(w.ctx, 'x'); }), 0);
  EXPECT_EQ(w.clock.nowMs, *w.clock.hangUpAtMs);
  // The character must not slip out when the wait is broken off: nothing may be sent while the
  // line is held.
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_NE(w.transcript.find("CARRIER LOST!"), std::string::npos);
  EXPECT_FALSE(w.port.isOpen);
}

// Here the request does not end the program; PortGet simply returns kPortNoByte. Left alone, this
// call ends after 989 ms, so the earlier of the two times counts: 200 for a request at 200, but
// 989 for one at 5000.
TEST(HangUpRequest, ThePortsTimedGetReturnsAtTheRequest) {
  struct Case {
    const char* what;
    uint64_t requestAfter;
    uint64_t endsAfter;
  };
  const std::vector<Case> cases = {
      {"during the wait", 200, 200},
      {"before the wait", 0, 0},
      {"after the wait would have ended", 5000, 989},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    w.GoRemote();
    const uint64_t start = w.clock.nowMs;
    w.clock.hangUpAtMs = start + c.requestAfter;
    EXPECT_EQ(w.port.PortGet(0, 18), kPortNoByte);
    EXPECT_EQ(w.clock.nowMs - start, c.endsAfter);
  }
}

}  // namespace
}  // namespace tovrix
