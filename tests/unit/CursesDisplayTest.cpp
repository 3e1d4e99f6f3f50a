/*
 * Draws a Console through a curses display on a pseudo-terminal and compares the raw bytes that
 * arrive on the master side. Open builds the terminal, the two streams and the console; a test
 * then writes, calls Flush or Finish, and takes what was sent with Received. Each Received empties
 * the line, so a check covers the output since the one before, unless the test joins the pieces.
 */
#include "platform/unix/CursesDisplay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace tovrix {
namespace {

// A console drawn on a pseudo-terminal; the test reads what the terminal got.
class CursesDisplayTest : public ::testing::Test {
 protected:
  // A skip or failed assertion in here leaves Open alone and the test body runs on, which is why
  // the tests look at console_ before using it.
  void Open(unsigned short rows, unsigned short cols, const char* type = "xterm-256color") {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // Each stream owns a duplicate, so closing it leaves slave_ open for TearDown to close.
    out_ = fdopen(dup(slave_), "w");
    in_ = fdopen(dup(slave_), "r");
    auto display = MakeCursesDisplay(out_, in_, type);
    if (!display) GTEST_SKIP() << "no terminfo entry for " << type;
    console_ = std::make_unique<Console>(std::move(display));
  }
  void TearDown() override {
    // The console goes before the streams, because its display was made with them and could still
    // write while it is destroyed.
    console_.reset();
    if (out_) fclose(out_);
    if (in_) fclose(in_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // Everything the terminal received since the last call.
  std::string Received() {
    std::string got;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    // 100 ms of silence counts as the end, so an empty result means that nothing came for that
    // long.
    while (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  int master_ = -1, slave_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  std::unique_ptr<Console> console_;
};

TEST_F(CursesDisplayTest, DrawsGlyphsAndColoursAndLeavesTheLastScreen) {
  Open(25, 80);
  if (!console_) return;
  // 0xC4 is the horizontal line, 0x9B and 0x9D are the small and capital o with a stroke; the
  // terminal must get them as UTF-8 (U+2500, U+00F8, U+00D8).
  console_->Write("Hello \xC4\xC4 \x9B\x9D\r\n");
  console_->Flush();
  std::string got = Received();
  EXPECT_NE(got.find("Hello"), std::string::npos);
  EXPECT_NE(got.find("\xE2\x94\x80\xE2\x94\x80 \xC3\xB8\xC3\x98"), std::string::npos);

  // PC colours count blue as 1, ANSI as 4, hence 44 for the background. 14 is 8 + 6: yellow is 3
  // in ANSI, and its bright form is 90 + 3 = 93.
  console_->SetForeground(14);
  console_->SetBackground(1);
  console_->Write("Yellow");
  console_->Flush();
  got = Received();
  EXPECT_NE(got.find("Yellow"), std::string::npos);
  EXPECT_NE(got.find("\x1b[93m"), std::string::npos) << "bright yellow";
  EXPECT_NE(got.find("\x1b[44m"), std::string::npos) << "blue background";
  EXPECT_EQ(got.find("Hello"), std::string::npos) << "unchanged cells are not sent again";

  console_->Flush();
  EXPECT_EQ(Received(), "");  // nothing changed: nothing sent

  // Column 1 of row 5 leaves rows 3 and 4 empty; they must come out as two bare line ends, and the
  // other rows without their trailing blanks.
  console_->GotoXY(1, 5);
  console_->Write("CARRIER LOST!");
  console_->Finish();
  got = Received();
  const size_t leave = got.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  // Back on the normal screen, the last screen is printed as text.
  EXPECT_NE(got.find("Hello \xE2\x94\x80\xE2\x94\x80 \xC3\xB8\xC3\x98\r\nYellow\r\n\r\n\r\n"
                     "CARRIER LOST!\r\n",
                     leave),
            std::string::npos);
}

TEST_F(CursesDisplayTest, BellRingsOnTheTerminal) {
  Open(25, 80);
  if (!console_) return;
  console_->Write("Wake up\a");
  console_->Flush();
  const std::string got = Received();
  const size_t text = got.find("Wake up");
  ASSERT_NE(text, std::string::npos);
  EXPECT_NE(got.find('\a', text), std::string::npos) << "the bell after the text";
  console_->Flush();
  EXPECT_EQ(Received().find('\a'), std::string::npos) << "rung once";
}

TEST_F(CursesDisplayTest, EightColourTerminalShowsTheBrightHalfAsBold) {
  Open(25, 80, "linux");
  if (!console_) return;
  // On eight colours 14 and 6 share the code 33 and differ by bold alone, so bold has to be on
  // before the first word and not be set again before the second.
  console_->SetForeground(14);
  console_->Write("Bright");
  console_->SetForeground(6);
  console_->Write("Brown");
  console_->Flush();
  const std::string got = Received();
  const size_t bright = got.find("Bright"), brown = got.find("Brown");
  ASSERT_NE(bright, std::string::npos);
  ASSERT_NE(brown, std::string::npos);
  const std::string before = got.substr(0, bright), between = got.substr(bright, brown - bright);
  EXPECT_NE(before.find("\x1b[33m"), std::string::npos);
  EXPECT_TRUE(before.find(";1m") != std::string::npos ||
              before.find("\x1b[1m") != std::string::npos)
      << "bold for bright yellow";
  EXPECT_EQ(between.find(";1m"), std::string::npos) << "brown is not bold";
}

TEST_F(CursesDisplayTest, SmallTerminalShowsTheTopLeftAndFollowsAResize) {
  Open(10, 40);
  if (!console_) return;
  console_->Write(std::string(80, 'x'));
  console_->GotoXY(1, 20);
  console_->Write("Below the edge");
  console_->GotoXY(2, 2);
  console_->Write("Top");
  console_->Flush();
  std::string got = Received();
  EXPECT_NE(got.find("Top"), std::string::npos);
  EXPECT_EQ(got.find("Below"), std::string::npos);
  // The row holds 80 letters but 40 columns are visible, so a run of 41 would mean drawing past
  // the edge.
  EXPECT_EQ(got.find(std::string(41, 'x')), std::string::npos);

  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  // The pseudo-terminal is not this process's controlling terminal, so the resize brings no signal
  // by itself; it is raised after the new size is in place.
  raise(SIGWINCH);
  console_->Flush();
  got = Received();
  EXPECT_NE(got.find("Below the edge"), std::string::npos);

  console_->Finish();
  got = Received();
  EXPECT_NE(got.find("Below the edge\r\n"), std::string::npos);  // the whole model
}

// The sysop's terminal stops taking output (its other side is not read: a
// terminal on hold, a stalled remote session). The visit's flushes go on without
// waiting, and once the terminal is read again it gets the screen as it is then,
// not every screen in between.
TEST_F(CursesDisplayTest, AStalledTerminalHoldsNothingUpAndGetsTheScreenAsItIsThen) {
  alarm(30);  // a write that waits for good fails the test instead of hanging it
  Open(25, 80);
  if (!console_) return;
  const auto start = std::chrono::steady_clock::now();
  // Every round changes a row, some 140,000 characters in all, far more than the terminal holds
  // unread. Row 1 + i % 25 puts Screen 1999 on row 25, clear of the later write to row 1, while
  // Screen 1000 was overwritten long before the end.
  for (int i = 0; i < 2000; ++i) {
    console_->SetForeground(static_cast<uint8_t>(1 + i % 15));
    console_->GotoXY(1, 1 + i % 25);
    console_->Write("Screen " + std::to_string(i) + " " +
                    std::string(60, static_cast<char>('A' + i % 26)));
    console_->Flush();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the flushes waited for the terminal";

  // Read again: whatever was on its way arrives, and then the current screen.
  std::string got = Received();
  for (int i = 0; i < 20 && got.find("Screen 1999 ") == std::string::npos; ++i) {
    console_->Flush();
    got += Received();
  }
  console_->GotoXY(1, 1);
  console_->Write("The last screen");
  console_->Flush();
  got += Received();
  EXPECT_NE(got.find("The last screen"), std::string::npos);
  EXPECT_NE(got.find("Screen 1999 "), std::string::npos)
      << "the screen as it was when the terminal came back";
  EXPECT_EQ(got.find("Screen 1000 "), std::string::npos) << "screens in between were sent";
  console_->Finish();
  got = Received();
  const size_t leave = got.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(got.find("The last screen", leave), std::string::npos);
  alarm(0);
}

}  // namespace
}  // namespace tovrix
