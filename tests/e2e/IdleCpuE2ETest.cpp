// How much processor time the program takes while it waits for a typed answer that
// does not come: the figure is printed; the bound is only a guard against spinning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/Harness.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::e2e {
namespace {

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks; the fields after it are counted from its ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && in >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(IdleCpuE2E, ReadLineWaitingTenSecondsUsesNextToNoProcessorTime) {
  TempDir dir;
  BoardBuilder b;
  b.host.SetComPort(1);
  b.host.SetLineSpeed(19200);
  b.host.SetNodeNumber(1);
  b.host.SetHostDir(dir.path());
  const std::vector<uint16_t> messages = {1, 2};
  b.AddConference(0, "Main Board", 0, &messages);
  b.AddUser("Sysop");
  b.AddUser("Test Caller").SetAnsiColour(1);
  b.WriteTo(dir.path());

  Options o;
  o.args = {dir / "VORN.CFG", "1"};
  Process p(o);
  // The probe goes unanswered, so the program sits in the warning's line editor.
  ASSERT_TRUE(p.WaitCaller("Proceed anyway (Enter=Y)? ", 8000)) << p.Caller();
  const double before = CpuSeconds(p.pid());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double after = CpuSeconds(p.pid());
  ASSERT_GE(before, 0);
  const double used = after - before;
  std::printf("[ figure   ] CPU time in 10 s of ReadLine waiting: %.3f s\n", used);
  RecordProperty("cpu_seconds_per_10s", std::to_string(used));
  EXPECT_LT(used, 0.5);
  p.HangUp();
  EXPECT_EQ(p.Wait(5000), 0);
}

}  // namespace
}  // namespace tovrix::e2e
