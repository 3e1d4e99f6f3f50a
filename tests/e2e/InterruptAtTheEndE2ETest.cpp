// A storm of SIGINT around the end of a visit that ended well: once the break key
// is off, SIGINT does nothing, up to the very exit; the exit status is the one
// the log names (0), on the plain console and on the drawn one.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/PtyVisit.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

// Ended, but not reaped: its pid cannot have been handed to another process yet.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// One visit: the caller quits and saves while SIGINT keeps coming.
Ending SaveUnderAStorm(const std::string& cfg, LocalScreen screen, std::string& why) {
  PtyVisit v({cfg, std::to_string(kCaller)}, true, screen);
  if (!v.WaitFor("\x1b[6n")) {
    why = "no probe";
    return {};
  }
  v.SendCaller("\x1b[1;1R");
  if (!v.WaitFor("Third")) {
    why = "no list";
    return {};
  }
  v.Quiet(300, 5000);
  // Space resigns General (or joins it again). Sent again while unanswered: the
  // list drops what came before its loop took the line.
  for (int i = 0; i < 10; ++i) {
    const size_t before = v.Caller().size();
    v.SendCaller(" ");
    if (v.WaitForBytes(before + 1, 1000)) break;
  }
  v.Quiet(250, 5000);
  const size_t mark = v.Caller().size();
  v.SendCaller("q");
  if (!v.WaitFor("Save changes ", mark)) {
    why = "no save question";
    return {};
  }
  std::atomic<bool> stop{false};
  const pid_t pid = v.pid();
  std::thread storm([&] {
    while (!stop && !Ended(pid)) kill(pid, SIGINT);
  });
  v.SendCaller("Y\r");
  for (int i = 0; i < 2000 && !Ended(pid); ++i) v.Quiet(5, 5);
  stop = true;
  storm.join();
  return v.Wait();
}

TEST(InterruptAtTheEndE2E, ASigintStormAfterTheSaveNeverChangesTheExitStatus) {
  TempDir dir;
  MakeSmallBoard(dir).WriteTo(dir.path());
  constexpr int kRunsEach = 12;
  for (const LocalScreen screen : {LocalScreen::Pipe, LocalScreen::Terminal}) {
    SCOPED_TRACE(screen == LocalScreen::Pipe ? "plain console" : "drawn console");
    // Four visits at a time on one board: each one's Space changes the word it
    // found, so every visit has a change to save.
    std::vector<std::thread> runs;
    std::vector<Ending> endings(kRunsEach);
    std::vector<std::string> why(kRunsEach);
    for (int i = 0; i < kRunsEach; ++i) {
      runs.emplace_back([&, i] {
        endings[static_cast<size_t>(i)] =
            SaveUnderAStorm(dir / "VORN.CFG", screen, why[static_cast<size_t>(i)]);
      });
      if (runs.size() == 4) {
        for (std::thread& t : runs) t.join();
        runs.clear();
      }
    }
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < kRunsEach; ++i) {
      const Ending& e = endings[static_cast<size_t>(i)];
      EXPECT_TRUE(e.exited && e.code == 0)
          << "run " << i << ": " << why[static_cast<size_t>(i)]
          << (e.exited ? " exit code " : " signal ") << (e.exited ? e.code : e.signal);
    }
  }
}

}  // namespace
}  // namespace tovrix::e2e
