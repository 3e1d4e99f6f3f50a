/*
 * Tests the clock from MakeUnixClock against real elapsed time. Pauses and waits that run out must
 * last at least as long as asked, while a wait with input ready must return well before its limit.
 * Descriptors of -1 stand for nothing to watch.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <chrono>

#include "platform/unix/UnixPlatform.h"

namespace tovrix {
namespace {

// Cuts to whole milliseconds, so 40 means that at least 40 have passed.
long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

TEST(UnixClock, PausesAndWaitsForInput) {
  auto clock = MakeUnixClock();
  const TimeOfDay t = clock->Now();
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.minute, 60);
  EXPECT_LT(t.second, 60);
  EXPECT_LT(t.hundredths, 100);

  auto start = std::chrono::steady_clock::now();
  clock->Pause(40);
  EXPECT_GE(ElapsedMs(start), 40);

  start = std::chrono::steady_clock::now();
  clock->WaitForInput(std::vector<int>{-1, -1}, 30);  // nothing to watch: a plain sleep
  EXPECT_GE(ElapsedMs(start), 30);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(clock->WaitForInput(std::vector<int>{-1, p[0]}, 50))
      << "a wait that times out says so";
  EXPECT_GE(ElapsedMs(start), 50);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  start = std::chrono::steady_clock::now();
  // The byte was written before the wait and is not read, so the pipe is ready from the start.
  EXPECT_TRUE(clock->WaitForInput(std::vector<int>{p[0], -1}, 5000));
  EXPECT_LT(ElapsedMs(start), 1000) << "input ends the wait at once";

  // A regular file on stdin cannot be registered for waiting; it is always ready.
  char name[] = "/tmp/tovrix-clock-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the nameless file usable, and nothing is left behind.
  unlink(name);
  for (int round = 0; round < 2; ++round) {
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(clock->WaitForInput(std::vector<int>{file}, 5000));
    EXPECT_LT(ElapsedMs(start), 1000);
  }
  close(file);
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace tovrix
