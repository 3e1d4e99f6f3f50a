#include "platform/unix/HeadlessDisplay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tovrix {
namespace {

// A console on a headless display that collects what reaches the descriptor.
struct HeadlessDisplayTest : ::testing::Test {
  std::string written;
  int flushes = 0;
  Console console{std::make_unique<HeadlessDisplay>([this](const std::string& s) {
    written += s;
    ++flushes;
  })};
};

TEST_F(HeadlessDisplayTest, TextGoesOutByteExactWhileScreenControlLeavesNoTrace) {
  console.Write("Tovrix \xC4\xC4 \x9B\x9D\xAF\x86 ok\r\n");
  console.SetForeground(14);
  console.SetBackground(1);
  console.GotoXY(10, 5);
  console.ClearEol();
  console.Write("Abc\b\bX\a");
  console.ScrollUp(3, 25);
  console.ScrollDown(3, 25);
  console.Clear();
  console.Write(std::string("\x01\x1b\t\x7f\x00", 5));
  console.Flush();
  EXPECT_EQ(written,
            "Tovrix \xE2\x94\x80\xE2\x94\x80 \xC3\xB8\xC3\x98\xC2\xA4\xC3\xA5 ok\r\n"
            "Abc\b\bX\a"
            // Other control bytes are cells with glyphs: nothing raw reaches a log.
            "\xE2\x98\xBA\xE2\x86\x90\xE2\x97\x8B\xE2\x8C\x82 ");
}

TEST_F(HeadlessDisplayTest, OutputWaitsForFlushAndFinish) {
  console.Write("one");
  console.Write("two");
  EXPECT_EQ(written, "");
  console.Flush();
  EXPECT_EQ(written, "onetwo");
  EXPECT_EQ(flushes, 1);
  console.Flush();  // nothing new: no write at all
  EXPECT_EQ(flushes, 1);
  console.Write("\r\nCARRIER LOST!\r\n");
  console.Finish();
  EXPECT_EQ(written, "onetwo\r\nCARRIER LOST!\r\n");
  console.Write("late");
  console.Finish();
  EXPECT_EQ(written, "onetwo\r\nCARRIER LOST!\r\n");
}

TEST_F(HeadlessDisplayTest, LongOutputDoesNotPileUp) {
  const std::string line(79, '\xB0');
  for (int i = 0; i < 200; ++i) console.Write(line + "\r\n");
  EXPECT_GT(flushes, 0);  // written out before anyone flushed
  console.Flush();
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 79; ++j) expected += "\xE2\x96\x91";
    expected += "\r\n";
  }
  EXPECT_EQ(written, expected);
}

TEST_F(HeadlessDisplayTest, WritesToADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Console fdConsole(MakeHeadlessDisplay(fds[1]));
    fdConsole.Write("Hej p\x86 dig\r\n");
    fdConsole.Finish();
  }
  close(fds[1]);
  char buf[64];
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "Hej p\xC3\xA5 dig\r\n");
}

// Reads everything that arrives at fd until it has been quiet for a while.
std::string ReadAll(int fd) {
  std::string got;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 300) > 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Standard output on a pipe that nobody reads for a while (a log reader that
// stopped, a terminal multiplexer on hold): the visit's writes go on without
// waiting, what the pipe could not take is left out, and a line marks the gap once
// the pipe is read again.
TEST(HeadlessDisplayStalled, TheVisitGoesOnAndTheGapIsMarked) {
  alarm(30);  // a write that waits for good fails the test instead of hanging it
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string all;
  {
    Console console(MakeHeadlessDisplay(p[1]));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "Line " + std::to_string(i) + " of a long visit\r\n";
      all += line;
      console.Write(line);
      console.Flush();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the writes waited for the console";

    std::string got;
    std::thread reader([&] { got = ReadAll(p[0]); });
    for (int i = 0; i < 50; ++i) {
      console.Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    console.Write("After the gap\r\n");
    console.Finish();
    reader.join();

    const std::string marker = HeadlessDisplay::kLeftOut;
    const size_t gap = got.find(marker);
    ASSERT_NE(gap, std::string::npos) << got.substr(0, 200);
    EXPECT_EQ(got.find(marker, gap + 1), std::string::npos) << "one gap, one line";
    // Before the gap, the visit's text from its start; after it, the text from some
    // later line on, to the end.
    EXPECT_GT(gap, 0u);
    EXPECT_EQ(all.compare(0, gap, got, 0, gap), 0);
    const std::string after = got.substr(gap + marker.size());
    ASSERT_GE(after.size(), 15u);
    EXPECT_EQ(after.substr(after.size() - 15), "After the gap\r\n");
    const std::string tail = after.substr(0, after.size() - 15);
    EXPECT_EQ(all.compare(all.size() - tail.size(), tail.size(), tail), 0);
    EXPECT_TRUE(tail.empty() || tail.rfind("Line ", 0) == 0)
        << "the text after the gap starts a line";
  }
  close(p[0]);
  close(p[1]);
  alarm(0);
}

}  // namespace
}  // namespace tovrix
