// What the diagnostic log gets from the program: one end line for every way out,
// file failures once per retry run, the start of a visit with its node and user.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "hostdata/SharedFiles.h"
#include "tests/support/FakeWorld.h"
#include "session/SessionRun.h"
#include "session/Startup.h"
#include "terminal/Ending.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "tests/support/ProgramEnd.h"
#include "tools/board/SampleBoard.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

// The end lines quote this DOS spelling; the file lines for a failure add the mapped path,
// C:/BBS/USERS.DAT.
const std::string kUsers = "C:\\BBS\\USERS.DAT";

// The sample host on the fake file system.
void InstallBoard(FakeWorld& w, uint16_t lineSpeed = 38400) {
  BoardBuilder board = MakeSampleBoard("C:\\BBS");
  // Set before ConfigBytes is called, so that the configuration file written below carries this
  // speed.
  board.host.SetLineSpeed(lineSpeed);
  w.files.Put("C:\\BBS\\VORN.CFG", board.ConfigBytes());
  w.files.Put(kUsers, board.UsersDat());
  for (const auto& [name, bytes] : board.files) w.files.Put("C:\\BBS\\" + name, bytes);
  w.ctx.programPath = "tovrix";
}

// Each case gets a fresh FakeWorld and has to end the program itself. The end events are compared
// as a whole list with one element, so a missing end line fails the test just as a second one
// does.
TEST(DiagnosticEvents, EveryEndIsLoggedOnceWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(FakeWorld&)> run;
    int code;
    std::string end;
  };
  const std::vector<Case> cases = {
      {"normal", [](FakeWorld& w) { EndSession(w.ctx); }, 0, "end: normal, exit code 0"},
      {"the ANSI warning declined",
       [](FakeWorld& w) {
         w.GoRemote();
         // Simulated time stops a minute from now, so a visit that does not take the declined
         // answer cannot go on for ever.
         w.clock.limitMs = w.clock.nowMs + 60 * 1000;
         w.keyboard.Type("n\r", 5000);  // after the probe has gone unanswered
         RunSession(w.ctx);
       },
       0, "end: normal, exit code 0: the caller declined the ANSI warning"},
      {"carrier lost",
       [](FakeWorld& w) {
         w.GoRemote();
         w.port.carrier = false;
         // One character is enough: the output itself has to notice that the carrier has gone.
         Out(w.ctx, "x");
       },
       0, "end: carrier lost, exit code 0"},
      {"termination signal",
       [](FakeWorld& w) {
         w.GoRemote();
         // The cause is named before the request is made, because the end line quotes it; the wait
         // in Delay then finds the request.
         w.clock.hangUpCause = "SIGTERM";
         w.clock.RequestHangUp();
         Delay(w.ctx, 1000);
       },
       0, "end: signal SIGTERM, exit code 0"},
      {"inactivity",
       [](FakeWorld& w) {
         w.ctx.line.LocalMode = true;
         w.ctx.host.SetInactivityTimeout(3);
         // No key is typed, so the wait for input can end by the timeout alone.
         ReadLine(w.ctx, 2);
       },
       0, "end: inactivity, exit code 0"},
      {"locked file",
       [](FakeWorld& w) {
         // The file is there and has a full record, so what ends the program is the lock and not a
         // missing file.
         w.files.Put(kUsers, std::string(1024, 'u'));
         w.files.HoldForever(kUsers);
         uint8_t buf[1024];
         ReadRecord(w.ctx, kUsers, 0, 1024, buf);
       },
       0, "end: file not opened, exit code 0: C:\\BBS\\USERS.DAT"},
      {"full disk",
       [](FakeWorld& w) {
         w.ctx.line.LocalMode = true;
         // The directory has to exist for the file to be created; the write then stops at 100
         // bytes of the 1024-byte record, the two numbers in the end line.
         w.files.MakeDirectory("C:\\BBS");
         w.files.diskRoom = 100;
         const uint8_t buf[1024] = {};
         WriteRecord(w.ctx, kUsers, 1, 1024, buf);
       },
       0, "end: full disk, exit code 0: C:\\BBS\\USERS.DAT: 100 of 1024 bytes written"},
      {"fatal error",
       [](FakeWorld& w) {
         w.files.Put(kUsers, std::string(1024, 'u'));
         // The file opens and is long enough, so the failure comes from the read itself. EIO is 5,
         // and the error number becomes the exit code.
         w.files.readErrno = EIO;
         uint8_t buf[1024];
         ReadRecord(w.ctx, kUsers, 0, 1024, buf);
       },
       EIO,
       "end: fatal error, exit code 5: read of C:\\BBS\\USERS.DAT: errno 5 (Input/output error)"},
      {"short read of an index",
       [](FakeWorld& w) { FatalIoError(w.ctx, "read", "C:\\BBS\\MINDEX.00", kShortReadError); },
       100, "end: fatal error, exit code 100: read of C:\\BBS\\MINDEX.00: error 100 (short read)"},
      {"too few arguments",
       [](FakeWorld& w) {
         InstallBoard(w);
         RunProgram(w.ctx);
       },
       0, "end: usage, exit code 0: fewer than two arguments"},
      {"argument error",
       [](FakeWorld& w) {
         InstallBoard(w);
         // The end line repeats the caller's message, which shows the argument in upper case: 12a
         // becomes 12A.
         w.ctx.args = {"C:\\BBS\\VORN.CFG", "12a"};
         RunProgram(w.ctx);
       },
       0, "end: usage, exit code 0: 12A is an invalid user record!"},
      {"third argument",
       [](FakeWorld& w) {
         InstallBoard(w);
         // A third argument that merely begins with LOCAL is refused.
         w.ctx.args = {"C:\\BBS\\VORN.CFG", "1", "LOCALX"};
         RunProgram(w.ctx);
       },
       0, "end: usage, exit code 0: third argument \"LOCALX\" is not LOCAL"},
      {"port failure",
       [](FakeWorld& w) {
         InstallBoard(w);
         w.port.openResult = -1;
         w.ctx.args = {"C:\\BBS\\VORN.CFG", "1"};
         RunProgram(w.ctx);
       },
       0,
       "end: port failure, exit code 0: Could not open serial port! (Port:1 Ad:0 Irq:0 Speed:38400)"},
      {"break",
       [](FakeWorld& w) {
         w.keyboard.PressBreak();
         CheckBreak(w.ctx);
       },
       255, "end: break, exit code 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    // An end of the program comes back as its exit code; a case that simply returned would give no
    // code and fail here.
    EXPECT_EQ(ExitCodeOf([&] { c.run(w); }), c.code);
    EXPECT_EQ(w.log.Of("end"), std::vector<std::string>{c.end});
  }
}

TEST(DiagnosticEvents, ARetryRunIsLoggedByItsFirstFailureAndItsEnd) {
  struct Case {
    const char* what;
    std::function<void(FakeWorld&)> prepare;
    bool opens;
    std::vector<std::string> file;  // the file events
  };
  // Shared by every line about a failed open, whether the file is missing or held; the line for a
  // late success names the DOS path alone.
  const std::string missing = "file: C:\\BBS\\USERS.DAT -> C:/BBS/USERS.DAT: ";
  const std::vector<Case> cases = {
      {"opens at once", [](FakeWorld& w) { w.files.Put(kUsers, "x"); }, true, {}},
      {"held 2.5 s",
       [](FakeWorld& w) {
         w.files.Put(kUsers, "x");
         // Attempt 4 is the first one after the 2500 ms are over. Three attempts fail before it,
         // yet one failure line is expected.
         w.files.HoldFor(kUsers, 2500);
       },
       true,
       {missing + "not opened, will retry: locked by another process",
        "file: C:\\BBS\\USERS.DAT: opened at attempt 4"}},
      {"missing",
       [](FakeWorld&) {},
       false,
       {missing + "not opened, will retry: No such file or directory",
        missing + "gave up after 70 attempts: No such file or directory"}},
      {"held for ever",
       [](FakeWorld& w) {
         w.files.Put(kUsers, "x");
         // Same two lines as for a missing file, with the lock as the reason: 70 failed attempts
         // leave the first failure and the giving up.
         w.files.HoldForever(kUsers);
       },
       false,
       {missing + "not opened, will retry: locked by another process",
        missing + "gave up after 70 attempts: locked by another process"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    w.ctx.line.LocalMode = true;
    c.prepare(w);
    const auto code = ExitCodeOf(
        [&] { OpenShared(w.ctx, kUsers, kUsers, kModeReadDenyWrite, IfMissing::Retry); });
    // A file that opens lets OpenShared return, so there is no exit code; giving up ends the
    // program and does leave one.
    EXPECT_EQ(code.has_value(), !c.opens);
    EXPECT_EQ(w.log.Of("file"), c.file);
    // The caller's texts are the same as ever: the log only adds to them.
    if (!c.opens) {
      EXPECT_EQ(w.log.Of("end"),
                std::vector<std::string>{"end: file not opened, exit code 0: C:\\BBS\\USERS.DAT"});
    }
  }
}

// The words for a failure are only worked out for a log that writes them: on
// Linux they may take another listing of a directory of thousands of files.
TEST(DiagnosticEvents, AFailureIsExplainedOnlyToALogThatWritesIt) {
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "a log that writes" : "a log that writes nowhere");
    FakeWorld w;
    w.ctx.line.LocalMode = true;
    w.log.writes = writes;
    // With Answer a missing file comes back as a closed HostFile at once, without retries or an
    // end of the program, so the test can go on to log the failure.
    HostFile f = OpenShared(w.ctx, kUsers, kUsers, kModeReadDenyWrite, IfMissing::Answer);
    EXPECT_FALSE(f.IsOpen());
    LogFileFailure(w.ctx, kUsers, "not read");
    // Both calls together may ask for one explanation at most, and for none when the log writes
    // nowhere.
    EXPECT_EQ(w.files.failureExplanations, writes ? 1 : 0);
    EXPECT_EQ(w.log.Of("file").size(), writes ? 1u : 0u);
  }
}

// Node and user stand as "-" as long as they are not known: a bad configuration path or the
// malformed number 12a ends the visit before that. The number 120 is well formed, so its lines
// already carry node 1 and user 120, although USERS.DAT ends at record 5.
TEST(DiagnosticEvents, StartNamesTheModeAndTheLineUnderTheVisitsNodeAndUser) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // the log up to the first key the visit waits for
    uint16_t lineSpeed = 38400;
  };
  // The configured speed has 16 bits and cannot hold 115200. A stored 65520 opens the port at
  // 115200 bps; 60000 has no speed code and the port stays closed, although the caller's message
  // shows 115200 for it too.
  const std::vector<Case> cases = {
      {{"C:\\BBS\\VORN.CFG", "1", "local"}, {"node=1 user=1 start: local"}},
      {{"C:\\BBS\\VORN.CFG", "1"}, {"node=1 user=1 start: remote, COM1 at 38400 bps on fake line"}},
      {{"C:\\BBS\\VORN.CFG", "1"},
       {"node=1 user=1 start: remote, COM1 at 115200 bps on fake line"},
       65520},
      {{"C:\\BBS\\VORN.CFG", "1"},
       {"node=1 user=1 port: COM1 not opened: no speed code for line speed 60000",
        "node=1 user=1 end: port failure, exit code 0: Could not open serial port! (Port:1 Ad:0 Irq:0 "
        "Speed:115200)"},
       60000},
      {{"C:\\BBS\\VORN.CFG", "12a"},
       {"node=- user=- file: C:\\BBS\\USERS.DAT -> C:/BBS/USERS.DAT: user number \"12a\" is not one of "
        "0-65535; it holds 6 records (0-5)",
        "node=- user=- end: usage, exit code 0: 12A is an invalid user record!"}},
      {{"C:\\BBS\\NONE.CFG", "1"},
       {"node=- user=- file: C:\\BBS\\NONE.CFG -> C:/BBS/NONE.CFG: not found: No such file or directory",
        "node=- user=- end: usage, exit code 0: C:\\BBS\\NONE.CFG is an invalid VORN cfg file specification!"}},
      {{"C:\\BBS\\VORN.CFG", "120"},
       {"node=1 user=120 file: C:\\BBS\\USERS.DAT -> C:/BBS/USERS.DAT: record 120 of 1024 bytes is "
        "not there whole; it holds 6 records (0-5)",
        "node=1 user=120 end: usage, exit code 0: 120 is an invalid user record!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " local" : "") + " " +
                 std::to_string(c.lineSpeed));
    FakeWorld w;
    InstallBoard(w, c.lineSpeed);
    w.files.Put("TX.CFG", "");
    w.ctx.args = c.args;
    // The visit runs on to the end of simulated time; only its start matters here.
    w.clock.limitMs = w.clock.nowMs + 1000;
    // RunProgram leaves by an exception, at the end of the program or of simulated time; which one
    // it was does not matter, since the log is what gets compared.
    try {
      RunProgram(w.ctx);
    } catch (...) {
    }
    // lines has the node and user in front of each event. The copy is cut to the expected number,
    // so later lines are ignored; a shorter log keeps its length and fails the comparison.
    std::vector<std::string> lines = w.log.lines;
    lines.resize(std::min(lines.size(), c.lines.size()));
    EXPECT_EQ(lines, c.lines);
  }
}

// The look at USERS.DAT's locks says something only where they do not keep other
// nodes out, or where it could not be made, right after the start; either way
// the visit goes on to its normal end.
TEST(DiagnosticEvents, TheLockCheckSpeaksOnlyWhereLocksDoNotExclude) {
  struct Case {
    const char* what;
    std::function<void(FakeWorld&)> prepare;
    std::vector<std::string> lock;  // the lock events
  };
  // The check needs USERS.DAT open for writing, so a read-only file gives "not checked" and says
  // nothing about whether locks exclude.
  const std::vector<Case> cases = {
      {"locks exclude", [](FakeWorld&) {}, {}},
      {"locks do not exclude",
       [](FakeWorld& w) { w.files.locksExclude = false; },
       {"lock: locks on C:/BBS/USERS.DAT do not exclude (fuse): other nodes can overwrite this "
        "save"}},
      {"USERS.DAT may not be written",
       [](FakeWorld& w) { w.files.Find(kUsers)->readOnly = true; },
       {"lock: locks on C:/BBS/USERS.DAT not checked: not opened for writing: Permission denied"}},
  };
  for (const bool local : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (local ? ", local" : ", remote"));
      FakeWorld w;
      InstallBoard(w);
      w.files.Put("TX.CFG", "");
      w.ctx.args = {"C:\\BBS\\VORN.CFG", "1"};
      if (local) w.ctx.args.push_back("LOCAL");
      // Comes after InstallBoard, because one case looks up USERS.DAT in the fake file system and
      // marks it read-only.
      c.prepare(w);
      if (local) {
        w.keyboard.Type("Q");
      } else {
        // A cursor position report, row 24 and column 1, answers the ANSI probe. Without it the
        // visit would stop at the ANSI warning and the Q would not reach the prompt it is meant
        // for.
        w.port.Receive("\x1b[24;1R");
        w.port.Receive("Q", 100);
      }
      EXPECT_EQ(ExitCodeOf([&] { RunProgram(w.ctx); }), 0);
      EXPECT_EQ(w.log.Of("lock"), c.lock);
      // Guards the two indexed reads below: even the shortest visit logs a start and an end.
      ASSERT_GE(w.log.events.size(), 2u);
      EXPECT_EQ(w.log.events[0].rfind("start: ", 0), 0u) << w.log.events[0];
      // A silent check has no expected line to compare; the whole-list comparison above has
      // already shown that nothing was logged.
      if (!c.lock.empty()) {
        EXPECT_EQ(w.log.events[1], c.lock[0]);
      }
      EXPECT_EQ(w.log.Of("end"), std::vector<std::string>{"end: normal, exit code 0"});
    }
  }
}

}  // namespace
}  // namespace tovrix
