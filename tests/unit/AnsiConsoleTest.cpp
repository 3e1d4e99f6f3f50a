// The console for a DOS screen with ANSI.SYS: the caller's bytes as the program
// put them while a line is open, the local screen drawn otherwise.
#include "platform/unix/AnsiConsole.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"

namespace tovrix {
namespace {

struct AnsiConsoleTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    output = std::make_shared<AnsiConsoleOutput>(std::make_unique<ConsoleWriter>(p[1]));
  }
  void TearDown() override {
    output.reset();
    close(p[0]);
    close(p[1]);
  }
  std::string Shown() {
    std::string got;
    char buf[4096];
    for (ssize_t r; (r = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(r));
    return got;
  }
  void Caller(const std::string& bytes) {
    output->CallerBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    output->Send();
  }
  int p[2] = {-1, -1};
  std::shared_ptr<AnsiConsoleOutput> output;
};

TEST_F(AnsiConsoleTest, TheCallersBytesPassButReportRequests) {
  struct Case {
    std::vector<std::string> puts;  // as the program put them, in pieces
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"\x1b[2J\x1b[1;1H\xC4\xC4 Kj\x9Bp\xFF"}, "\x1b[2J\x1b[1;1H\xC4\xC4 Kj\x9Bp\xFF"},
      {{"\x1b[6n"}, ""},
      {{"ab\x1b[", "6", "n", "cd"}, "abcd"},
      {{"\x1b[0;1;33m\x1b[12;40H"}, "\x1b[0;1;33m\x1b[12;40H"},
      {{"\x1b\x1b[5n\x1b"
        "7"},
       "\x1b\x1b"
       "7"},
      {{"\x1b[", "1;2", "H"}, "\x1b[1;2H"},
  };
  output->SetMirroring(true);
  for (const Case& c : cases) {
    for (const std::string& piece : c.puts) Caller(piece);
    EXPECT_EQ(Shown(), c.shown);
  }
  // Without a line open, nothing the port is given is shown.
  output->SetMirroring(false);
  Caller("text");
  EXPECT_EQ(Shown(), "");
}

TEST_F(AnsiConsoleTest, TheLocalScreenIsDrawnWhileNoLineIsOpen) {
  Console console(MakeAnsiDisplay(output));
  console.Write("Hi");
  console.Flush();
  // The first paint clears, then draws what differs from a blank screen.
  EXPECT_EQ(Shown(), "\x1b[0m\x1b[2J\x1b[1;1HHi\x1b[1;3H");
  console.Flush();
  EXPECT_EQ(Shown(), "");  // nothing changed, nothing sent
  console.GotoXY(10, 5);
  console.SetForeground(14);
  console.SetBackground(1);
  console.Write("\xC4!");
  console.Write("\a");
  console.Flush();
  EXPECT_EQ(Shown(), "\x1b[5;10H\x1b[0;1;33;44m\xC4!\x1b[5;12H\a");

  // While the caller's line is open its bytes are the picture; the screen is
  // drawn whole again when it closes.
  output->SetMirroring(true);
  console.Write("X");
  console.Flush();
  Caller("\x1b[2J");
  EXPECT_EQ(Shown(), "\x1b[2J");
  output->SetMirroring(false);
  console.Flush();
  const std::string again = Shown();
  EXPECT_EQ(again.rfind("\x1b[0m\x1b[2J", 0), 0u) << again;
  EXPECT_NE(again.find("Hi"), std::string::npos) << again;
  EXPECT_NE(again.find("\xC4!X"), std::string::npos) << again;
  console.Finish();
  EXPECT_EQ(Shown(), "\x1b[0m");
}

TEST_F(AnsiConsoleTest, TheBottomRightCellIsNeverWrittenSoTheScreenDoesNotScroll) {
  Console console(MakeAnsiDisplay(output));
  console.GotoXY(79, 25);
  console.SetBackground(4);
  console.ClearEol();  // columns 79 and 80 of the bottom row turn red
  console.Flush();
  EXPECT_EQ(Shown(), "\x1b[0m\x1b[2J\x1b[25;79H\x1b[0;37;41m \x1b[25;79H");
}

// The program's port with the console's tap: what is put for the caller shows
// once the port is open, and stops when it closes.
TEST_F(AnsiConsoleTest, ThePortsOutputIsShownWhileItIsOpen) {
  FakeClock clock;
  auto fake = std::make_unique<FakePort>(clock);
  FakePort& raw = *fake;
  auto port = ShowCallerOutput(std::move(fake), output);
  port->PortPut(0, 'a');  // not open: nothing
  ASSERT_EQ(port->PortOpen(0, 7), 0);
  EXPECT_TRUE(output->Mirroring());
  const uint8_t run[] = {'\x1b', '[', '6', 'n', 'b', 0xC4};
  port->PortPutRun(0, run, sizeof run);
  port->PortPut(0, 'c');
  port->PortFlushTransmit(0);
  EXPECT_EQ(Shown(),
            "b\xC4"
            "c");
  EXPECT_EQ(raw.Sent(),
            "\x1b[6nb\xC4"
            "c");  // the caller gets everything
  port->PortClose(0);
  EXPECT_FALSE(output->Mirroring());
}

}  // namespace
}  // namespace tovrix
