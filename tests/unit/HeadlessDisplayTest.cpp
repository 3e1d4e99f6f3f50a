#include "platform/unix/HeadlessDisplay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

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

}  // namespace
}  // namespace tovrix
