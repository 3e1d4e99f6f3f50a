// tovrix-line in front of a stand-in DOS host (tests/host/StandInHost.cpp, which
// behaves as dosemu2 with a virtual COM port), the real tovrix as the door the
// host starts, and a raw socket as the caller: the keys of the visit reach the
// door and none the host, the host's lines written during the door reach the
// caller only after the door's last byte, the line comes back working however
// the door ended, and only one of the host's own may borrow it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/LineCall.h"
#include "tests/e2e/SmallBoard.h"
#include "tests/e2e/TelnetPane.h"

namespace tovrix::e2e {
namespace {

class LineLoanE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<BoardBuilder>(MakeSmallBoard(dir_));
    board_->WriteTo(dir_.path());
    original_ = ReadFileBytes(dir_ / "USERS.DAT");
  }

  LineCallOptions Options() const {
    LineCallOptions o;
    o.dir = dir_.path();
    o.door = {TOVRIX_BINARY, dir_ / "VORN.CFG", std::to_string(kCaller)};
    return o;
  }

  // USERS.DAT as the visit of JoinAndSave leaves it: "Second" joined, nothing read.
  std::string Saved() const {
    std::string saved = original_;
    const size_t rec = kCaller * 1024 + UserRecord::kConfOffset;
    saved[rec + 3] = 0;
    saved[rec + 4] = 0;
    return saved;
  }

  // The caller gets to the browser of a door the host started: D, the probe, the
  // list, and the door waiting for keys.
  void EnterTheDoor(LineCall& call) {
    ASSERT_TRUE(call.caller.WaitFor("STANDIN ready\r\n")) << call.Report("no greeting");
    const size_t from = call.caller.Received().size();
    call.caller.Send("D");
    const std::string start = "STANDIN starting the door\r\n";
    ASSERT_TRUE(call.caller.WaitFor(start, from)) << call.Report("the host did not start the door");
    const size_t door = call.caller.Received().find(start, from) + start.size();
    ASSERT_TRUE(call.caller.WaitFor("\x1b[6n", door)) << call.Report("the door did not probe");
    call.caller.Send("\x1b[1;1R");
    ASSERT_TRUE(call.caller.WaitFor("Third", door)) << call.Report("the list did not come");
    // The list is whole once the cursor goes to its first row; the door empties
    // its input just before, so keys typed from now on are the browser's.
    ASSERT_TRUE(call.caller.WaitFor("\x1b[4;1H", call.caller.Received().find("Third", door)))
        << call.Report("the list did not end");
    call.caller.Settle();
  }

  // The visit that joins "Second" and saves, a key at a time, each once the door
  // has answered the one before; the last, Enter, is answered by the host's
  // line saying the door ended, or by nothing when lastAnswer is empty. Returns
  // the bytes sent.
  size_t JoinAndSave(LineCall& call, const std::string& lastAnswer = "STANDIN door ended 0\r\n") {
    struct Key {
      std::string bytes, answer;
    };
    size_t sent = 0;
    for (const Key& k : {Key{"\x1b[B", "\x1b[1B"}, Key{" ", "R/W"}, Key{"Q", "Save changes"},
                         Key{"Y", "Y"}, Key{"\r", lastAnswer}}) {
      const size_t from = call.caller.Received().size();
      call.caller.Send(k.bytes);
      sent += k.bytes.size();
      if (!k.answer.empty()) {
        EXPECT_TRUE(call.caller.WaitFor(k.answer, from))
            << call.Report("no answer to " + Printable(k.bytes));
      }
    }
    return sent;
  }

  TempDir dir_;
  std::unique_ptr<BoardBuilder> board_;
  std::string original_;
};

TEST_F(LineLoanE2E, TheDoorHasTheCallerAndTheHostGetsTheLineBack) {
  LineCall call(Options());
  ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
  const size_t keysBefore = call.record.Count("key before");
  const size_t keysDuringDoor = JoinAndSave(call);
  const size_t sentDuringDoor = keysDuringDoor + std::string("\x1b[1;1R").size();
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), Saved()) << call.Report("the save");

  // Not one key of the visit reached the host.
  EXPECT_EQ(call.record.Count("key door"), 0u) << call.Report("keys reached the host");
  // The door's bytes, then only the host's lines: none of the lines it wrote
  // during the door came before the door's last byte.
  const std::string stream = call.caller.Received();
  const std::string start = "STANDIN starting the door\r\n";
  const size_t doorFrom = stream.find(start) + start.size();
  const size_t firstTick = stream.find("STANDIN tick ", doorFrom);
  ASSERT_NE(firstTick, std::string::npos) << call.Report("no line of the host's came");
  const std::string door = stream.substr(doorFrom, firstTick - doorFrom);
  EXPECT_NE(door.find("Third"), std::string::npos);
  EXPECT_EQ(door.find("STANDIN"), std::string::npos) << call.Report("a host line inside the door");
  const std::string after = stream.substr(firstTick);
  bool onlyHostLines = after.size() >= 2 && after.ends_with("\r\n");
  for (size_t at = 0; onlyHostLines && at < after.size(); at = after.find("\r\n", at) + 2)
    onlyHostLines = after.compare(at, 8, "STANDIN ") == 0;
  EXPECT_TRUE(onlyHostLines) << call.Report("door bytes after the host's lines");
  const size_t ticks = call.record.Count("tick ");
  EXPECT_GT(ticks, 0u);
  EXPECT_EQ(call.record.Count(" blocked"), 0u);
  size_t ticksRelayed = 0;
  for (size_t at = 0; (at = after.find("STANDIN tick ", at)) != std::string::npos; ++at)
    ++ticksRelayed;
  EXPECT_EQ(ticksRelayed, ticks);

  // The first key after the door is the host's.
  call.caller.Send("x");
  ASSERT_TRUE(call.caller.WaitFor("STANDIN key 78\r\n")) << call.Report("the key after the door");
  EXPECT_EQ(call.record.Of("key after"), std::vector<std::string>{"78"});
  const size_t hostAfter = call.record.Count("key after");
  call.caller.Send("Q");
  EXPECT_EQ(call.WaitExit(), 0) << call.Report("tovrix-line's exit");
  EXPECT_TRUE(call.caller.WaitClosed()) << call.Report("the call did not end");

  // The log: the call, the loan with the bytes the door counted, and the end.
  const std::string log = call.Log();
  EXPECT_NE(
      log.find(
          "start: caller on stdio (socket), telnet, binary both ways, terminal XTERM-256COLOR"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("loan: pid " + call.record.Of("door-start").back() + " has the line"),
            std::string::npos)
      << log;
  const size_t loanEnd = log.find("loan end: pid ");
  ASSERT_NE(loanEnd, std::string::npos) << log;
  unsigned long toDoorCaller = 0, doorRead = 0;
  ASSERT_EQ(
      std::sscanf(
          log.c_str() + loanEnd,
          "loan end: pid %*d gave the line back; %lu bytes to the caller, %lu from the caller",
          &toDoorCaller, &doorRead),
      2)
      << log;
  EXPECT_GT(toDoorCaller, 0u) << log;
  EXPECT_EQ(doorRead, sentDuringDoor) << log;
  EXPECT_NE(log.find("end: host exited with status 0, exit code 0"), std::string::npos) << log;

  // The figures of the closing note. tovrix-line relays again as soon as the
  // door's connection closes, which can be before the host has seen the door
  // exit, so the second figure may be below zero.
  const RawCaller::Arrival last = call.caller.ArrivalOf(firstTick - 1);
  const RawCaller::Arrival first = call.caller.ArrivalOf(firstTick);
  const int64_t doorEnd = call.record.TimeOf("door-end");
  std::printf(
      "FIGURES: caller sent %zu bytes before the door, %zu during it (the probe's answer and %zu keys), "
      "1 after; the host got %zu before, %zu during, %zu after; the door read %lu; "
      "the door's last byte to the first relayed byte: %.3f ms; the door's exit (as the host saw it) "
      "to the first relayed byte: %.3f ms\n",
      keysBefore, sentDuringDoor, keysDuringDoor, keysBefore, call.record.Count("key door"),
      hostAfter, doorRead, (first.ns - last.ns) / 1e6, (first.ns - doorEnd) / 1e6);
}

TEST_F(LineLoanE2E, ADoorAskingAtOnceGetsTheLineOnceTheSessionIsOpen) {
  // A host may start the door before the caller's client has answered the
  // opening; the door still gets the terminal type the client reports.
  LineCallOptions o = Options();
  o.doorAtOnce = true;
  o.answerOnceAsked = true;
  LineCall call(o);
  ASSERT_TRUE(call.caller.WaitFor("\x1b[6n")) << call.Report("the door did not probe");
  const std::string log = call.Log();
  EXPECT_NE(
      log.find(
          "start: caller on stdio (socket), telnet, binary both ways, terminal XTERM-256COLOR"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("charset utf-8 (terminal type XTERM-256COLOR)"), std::string::npos) << log;
}

TEST_F(LineLoanE2E, AHangUpDuringTheVisitIsCarrierLossAndTheHostsInputEnds) {
  LineCall call(Options());
  ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
  call.caller.HangUp();
  ASSERT_TRUE(call.record.WaitFor("input-end")) << call.Report("the host's input did not end");
  EXPECT_EQ(call.WaitExit(), 0) << call.Report("tovrix-line's exit");
  const std::string log = call.Log();
  EXPECT_NE(log.find("end: carrier lost"), std::string::npos) << log;
  EXPECT_NE(log.find("hang-up: the caller hung up during the loan to pid"), std::string::npos)
      << log;
  // The door that ended gave the line back itself, with its figures, before the
  // host's side was closed. It logs its end just after giving the line back, so
  // its end line and tovrix-line's loan end may be in the log in either order.
  const std::string door = call.record.Of("door-start").back();
  EXPECT_NE(log.find("pid=" + door + " end: carrier lost"), std::string::npos) << log;
  EXPECT_NE(log.find("loan end: pid " + door + " gave the line back; "), std::string::npos) << log;
  EXPECT_TRUE(call.record.WaitFor("door-end"));
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), original_);
}

TEST_F(LineLoanE2E, OnlyOneOfTheHostsOwnMayBorrowTheLine) {
  LineCallOptions o = Options();
  o.control = true;
  LineCall call(o);
  ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
  // A second door the host starts while the first has the line.
  call.Control("second");
  ASSERT_TRUE(call.record.WaitFor("second-end")) << call.Report("the second door did not end");
  // And one that the host did not start at all: this test's own.
  const std::string env = call.record.Of("env").back();
  const std::string socketPath = env.substr(env.find("line:") + 5);
  Launch outsider;
  outsider.program = TOVRIX_BINARY;
  outsider.args = {dir_ / "VORN.CFG", std::to_string(kCaller)};
  outsider.env =
      CleanEnvironment({"TOVRIX_COM1=line:" + socketPath, "TOVRIX_LOG=" + call.LogPath()});
  ProgramRun run(outsider);
  const int outsiderStatus = run.Reap();
  EXPECT_TRUE(WIFEXITED(outsiderStatus) && WEXITSTATUS(outsiderStatus) == 0);
  const std::string log = call.Log();
  EXPECT_NE(log.find("loan: refused pid " + std::to_string(run.pid()) + ": pid " +
                     std::to_string(run.pid()) + " was not started by the host"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("tovrix-line refused the loan: pid " + std::to_string(run.pid()) +
                     " was not started by the host"),
            std::string::npos)
      << log;
  const std::string second = call.record.Of("second-start").back();
  EXPECT_NE(log.find("pid=" + second + " port: COM1 on line:" + socketPath +
                     " not opened: tovrix-line refused the loan: the line is lent to pid " +
                     call.record.Of("door-start").back() + " already"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("pid=" + second + " end: port failure"), std::string::npos) << log;
  // The first door still has the caller, and ends as ever.
  JoinAndSave(call);
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), Saved());
  EXPECT_EQ(call.record.Count("key door"), 0u);
}

// The host may end while its door has the line (an emulator killed under it):
// the door keeps the caller until its visit ends, and only then does the call.
TEST_F(LineLoanE2E, AHostThatEndsDuringTheLoanLeavesTheDoorTheLineUntilItEnds) {
  LineCallOptions o = Options();
  o.control = true;
  LineCall call(o);
  ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
  call.Control("end");
  ASSERT_TRUE(call.record.WaitFor("host-end")) << call.Report("the host did not end");
  JoinAndSave(call, "");
  EXPECT_TRUE(call.caller.WaitClosed()) << call.Report("the call did not end with the door");
  EXPECT_EQ(call.WaitExit(), 3) << call.Report("tovrix-line's exit");
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), Saved());
  const std::string log = call.Log();
  const size_t loanEnd =
      log.find("loan end: pid " + call.record.Of("door-start").back() + " gave the line back");
  const size_t end = log.find("end: host exited with status 3, exit code 3");
  ASSERT_NE(loanEnd, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(loanEnd, end) << log;
}

TEST_F(LineLoanE2E, ADoorKilledWithNineGivesTheLineBackWorking) {
  LineCall call(Options());
  ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
  const pid_t door = std::stoi(call.record.Of("door-start").back());
  ASSERT_EQ(kill(door, SIGKILL), 0);
  ASSERT_TRUE(call.caller.WaitFor("STANDIN door ended -9\r\n"))
      << call.Report("the host did not see the door end");
  // The next key is the host's, and a second visit goes as the first would have.
  call.caller.Send("x");
  ASSERT_TRUE(call.caller.WaitFor("STANDIN key 78\r\n")) << call.Report("the key after the kill");
  ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
  JoinAndSave(call);
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), Saved());
  EXPECT_EQ(call.record.Count("key door"), 0u);
  const std::string log = call.Log();
  EXPECT_NE(
      log.find(
          "ended without giving the line back (killed?), so the line's own telnet state is kept"),
      std::string::npos)
      << log;
  call.caller.Send("Q");
  EXPECT_EQ(call.WaitExit(), 0);
}

TEST_F(LineLoanE2E, ASignalClosesTheCallersLineThenTheHostsAndEndsTheHost) {
  struct Case {
    const char* what;
    bool hostLingers;  // the host does not end at the end of its input
    int sig;
    int code;  // tovrix-line's exit code: the host's status
  };
  for (const Case& c : {Case{"SIGTERM, a host that ends with its input", false, SIGTERM, 0},
                        Case{"SIGHUP, a host that has to be told", true, SIGHUP, 128 + SIGTERM}}) {
    SCOPED_TRACE(c.what);
    LineCallOptions o = Options();
    o.hostLingers = c.hostLingers;
    LineCall call(o);
    ASSERT_NO_FATAL_FAILURE(EnterTheDoor(call));
    call.Signal(c.sig);
    // The door on loan sees its caller gone; the caller sees the call end.
    ASSERT_TRUE(call.record.WaitFor("door-end")) << call.Report("the door did not end");
    EXPECT_TRUE(call.caller.WaitClosed()) << call.Report("the caller's line stayed open");
    EXPECT_EQ(call.WaitExit(), c.code) << call.Report("tovrix-line's exit");
    const std::string log = call.Log();
    EXPECT_NE(log.find("end: carrier lost"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("end: signal ") + (c.sig == SIGTERM ? "SIGTERM" : "SIGHUP")),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), original_);
  }
}

// The same call with Debian's stock telnet client in a tmux pane as the caller,
// served by socat as the README's recipe serves it.
TEST_F(LineLoanE2E, AStockTelnetClientVisitsTheDoorThroughTheLine) {
  TelnetPane pane(dir_.path());
  ASSERT_NO_FATAL_FAILURE(pane.NeedTools());
  if (!pane.Ready()) return;
  const std::string line = dir_ / "line", record = dir_ / "host.record", log = dir_ / "line.log";
  std::ofstream(line) << "#!/bin/sh\nexec '" << TOVRIX_LINE_BINARY << "' -- '"
                      << TOVRIX_STANDIN_HOST << "' --record '" << record << "' --tick-ms 50 -- '"
                      << TOVRIX_BINARY << "' '" << (dir_ / "VORN.CFG") << "' " << kCaller << "\n";
  chmod(line.c_str(), 0755);
  HostRecord host(record);
  auto report = [&](const std::string& what) {
    return "\n" + what + "\n--- the caller's screen:\n" + pane.Screen() + "\n--- the log:\n" +
           ReadText(log) + "--- the host's record:\n" + ReadText(record) + "--- socat:\n" +
           ReadText(dir_ / "socat.log");
  };
  ASSERT_TRUE(pane.Serve(line + ",nofork", {"TOVRIX_LOG=" + log}, dir_ / "socat.log"))
      << report("socat");
  std::string started;
  ASSERT_TRUE(pane.Dial(&started)) << "tmux did not start: " << started;
  auto shows = [&](const std::string& text) {
    return pane.WaitScreen([&](const std::string& s) { return s.find(text) != std::string::npos; });
  };
  ASSERT_TRUE(shows("STANDIN ready")) << report("no greeting");
  pane.Keys("D");
  ASSERT_TRUE(shows("Third")) << report("the door's list did not come");
  EXPECT_EQ(pane.Screen().find("Warning"), std::string::npos) << report("the probe failed");
  // The client's terminal type came with the line: the header's rule is drawn in
  // UTF-8, as tmux shows it.
  EXPECT_NE(pane.Screen().find("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"),
            std::string::npos)
      << report("the header's rule is not there");
  pane.Keys("Down");
  ASSERT_TRUE(pane.WaitScreen([](const std::string& s) {
    return s.find("\n>Second") != std::string::npos;
  })) << report("Down did not move the cursor");
  pane.Keys("Space");
  ASSERT_TRUE(pane.WaitScreen([](const std::string& s) {
    return s.find("\n>Third") != std::string::npos && s.find("Non-member") == std::string::npos;
  })) << report("Space did not join the conference");
  pane.Keys("q");
  ASSERT_TRUE(shows("Save changes")) << report("Q did not ask to save");
  pane.Keys("Y");
  ASSERT_TRUE(shows("(Enter=Y)? Y")) << report("the answer was not echoed");
  pane.Keys("Enter");
  // The host's lines written during the door come after it, then the host's key.
  ASSERT_TRUE(shows("STANDIN door ended 0")) << report("the door did not end");
  EXPECT_EQ(ReadFileBytes(dir_ / "USERS.DAT"), Saved()) << report("USERS.DAT");
  EXPECT_GT(host.Count("tick "), 0u);
  // The longer the visit, the more of the host's lines: on a loaded machine the
  // first has scrolled off the screen.
  EXPECT_NE(pane.ScreenAndHistory().find("STANDIN tick 1\n"), std::string::npos)
      << report("the host's lines");
  pane.Keys("x");
  ASSERT_TRUE(shows("STANDIN key 78")) << report("the key after the door did not reach the host");
  EXPECT_EQ(host.Count("key door"), 0u) << report("keys of the visit reached the host");
  pane.Keys("Q");
  EXPECT_EQ(pane.WaitServed(), 0) << report("tovrix-line's exit");
}

}  // namespace
}  // namespace tovrix::e2e
