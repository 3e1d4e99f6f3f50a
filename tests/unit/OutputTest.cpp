#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "terminal/Ending.h"
#include "terminal/Keys.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

bool Called(const FakePort& port, const std::string& name) {
  return std::find(port.calls.begin(), port.calls.end(), name) != port.calls.end();
}

TEST(Output, OutWritesLocallyThenSendsTheSameBytes) {
  FakeWorld w;
  w.GoRemote();
  Out(w.ctx, "Hello\r\nWorld");
  EXPECT_EQ(w.port.Sent(), "Hello\r\nWorld");
  EXPECT_EQ(w.screen().RowTrimmed(1), "Hello");
  EXPECT_EQ(w.screen().RowTrimmed(2), "World");
}

TEST(Output, OutOfAnEmptyTextStillChecksTheCarrier) {
  FakeWorld w;
  w.GoRemote();
  w.port.carrier = false;
  EXPECT_EQ(ExitCodeOf([&] { Out(w.ctx, ""); }), 0);
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_NE(w.screen().RowText(2).find("CARRIER LOST!"), std::string::npos);
}

TEST(Output, NothingIsSentAfterTheCarrierHasGone) {
  FakeWorld w;
  w.GoRemote();
  w.port.carrier = false;
  EXPECT_EQ(ExitCodeOf([&] { Out(w.ctx, "late"); }), 0);
  EXPECT_EQ(w.port.Sent(), "");
  // The local screen shows the text first, then the carrier message.
  EXPECT_EQ(w.screen().RowTrimmed(1), "late");
  EXPECT_EQ(w.screen().RowTrimmed(2), "CARRIER LOST!");
  EXPECT_TRUE(Called(w.port, "Close"));
}

TEST(Output, LocalModeNeverAsksTheSerialLayer) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  w.port.carrier = false;  // would end the program if anything looked at it
  w.port.isOpen = true;    // would receive bytes if anything sent them
  EXPECT_EQ(ExitCodeOf([&] {
              Out(w.ctx, "abc");
              OutLn(w.ctx, "def");
              CheckCarrier(w.ctx);
            }),
            std::nullopt);
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.screen().RowTrimmed(1), "abcdef");
  EXPECT_EQ(w.screen().CursorY(), 2);
}

TEST(Output, SendTextGoesNowhereWhileThePortIsClosed) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  w.port.cts = false;  // a closed port answers negative, which never waits
  const uint64_t before = w.clock.nowMs;
  SendText(w.ctx, "xyz");
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.clock.nowMs, before);
  EXPECT_EQ(w.screen().RowTrimmed(1), "");
}

TEST(Output, OutLnJoinsToAtMost255Bytes) {
  struct Case {
    size_t length;
    std::string tail;
  };
  const Case cases[] = {
      {0, "\r\n"}, {100, "\r\n"}, {253, "\r\n"}, {254, "\r"}, {255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    FakeWorld w;
    w.GoRemote();
    const std::string text(c.length, 'a');
    OutLn(w.ctx, text);
    EXPECT_EQ(w.port.Sent(), text + c.tail);
  }
}

TEST(Output, SendCharWaitsForClearToSend) {
  FakeWorld w;
  w.GoRemote();
  const uint64_t start = w.clock.nowMs;
  w.port.ctsOffUntilMs = start + 250;
  SendChar(w.ctx, 'x');
  EXPECT_EQ(w.port.Sent(), "x");
  EXPECT_GE(w.clock.nowMs, start + 250);
  EXPECT_LT(w.clock.nowMs, start + 300);
}

TEST(Output, CarrierLossInsideTheClearToSendWaitEndsTheProgram) {
  FakeWorld w;
  w.GoRemote();
  const uint64_t start = w.clock.nowMs;
  w.port.ctsOffUntilMs = start + 60 * 60 * 1000;
  w.port.carrierDropAtMs = start + 500;
  EXPECT_EQ(ExitCodeOf([&] { Out(w.ctx, "ab"); }), 0);
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_GE(w.clock.nowMs, start + 500);
  EXPECT_LT(w.clock.nowMs, start + 600);
  EXPECT_EQ(w.screen().RowTrimmed(2), "CARRIER LOST!");
  EXPECT_TRUE(Called(w.port, "Close"));
  EXPECT_FALSE(w.port.isOpen);
}

// CTS is off at the first look and back at the next one.
struct CtsBackAtOncePort : FakePort {
  using FakePort::FakePort;
  int looks = 0;
  int PortClearToSend(int port) override {
    return looks++ == 0 ? 0 : FakePort::PortClearToSend(port);
  }
};

TEST(Output, TheClearToSendWaitLooksAtTheCarrierBeforeAskingAgain) {
  FakeClock clock;
  FakeFileSystem files{clock};
  CtsBackAtOncePort port{clock};
  FakeKeyboard keyboard{clock};
  Console console;
  FakeDiagnosticLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  ctx.line.LocalMode = false;
  port.isOpen = true;
  port.carrier = false;  // the line dropped CTS and carrier together
  EXPECT_EQ(ExitCodeOf([&] { SendChar(ctx, 'x'); }), 0);
  EXPECT_EQ(port.Sent(), "");
  EXPECT_EQ(port.looks, 1);
  EXPECT_EQ(console.Screen().RowTrimmed(2), "CARRIER LOST!");
}

// Clear-to-send off for one look only, put through the seam's own run, which asks
// for every byte: the port a real line has.
struct CtsOffAtOneLookPort : FakePort {
  using FakePort::FakePort;
  int offAt = -1;
  int looks = 0;
  int writesWhenAskedAgain = -1;
  int PortClearToSend(int port) override {
    const int look = looks++;
    if (look == offAt + 1) writesWhenAskedAgain = writes;
    return look == offAt ? 0 : FakePort::PortClearToSend(port);
  }
  size_t PortPutRun(int port, const uint8_t* bytes, size_t n) override {
    return SerialPort::PortPutRun(port, bytes, n);
  }
};

TEST(Output, SendTextWaitsAtTheByteClearToSendIsHeldFor) {
  // Held off before the first, a middle and the last byte: every byte goes out once
  // and in order, and what came before the held byte has gone out first.
  for (int offAt : {0, 3, 5}) {
    SCOPED_TRACE(offAt);
    FakeClock clock;
    FakeFileSystem files{clock};
    CtsOffAtOneLookPort port{clock};
    FakeKeyboard keyboard{clock};
    Console console;
    FakeDiagnosticLog log;
    Context ctx{Platform{files, port, console, keyboard, clock, log}};
    port.isOpen = true;
    port.offAt = offAt;
    SendText(ctx, "abcdef");
    EXPECT_EQ(port.Sent(), "abcdef");
    EXPECT_EQ(port.looks, 7);  // one for each byte, one more for the held one
    EXPECT_EQ(port.writesWhenAskedAgain, offAt == 0 ? 0 : 1);
  }
}

TEST(Output, SendTextGoesOutAsByteByByteDoes) {
  // The fake's run and SendChar byte by byte: the same bytes and the same writes
  // (a full transmit buffer goes out at 1024 bytes), after a clear-to-send wait too.
  std::string text;
  for (int i = 0; i < 2500; ++i) text.push_back(static_cast<char>(i * 7));
  for (bool held : {false, true}) {
    SCOPED_TRACE(held);
    FakeWorld byRun, byChar;
    for (FakeWorld* w : {&byRun, &byChar}) {
      w->GoRemote();
      if (held) w->port.ctsOffUntilMs = w->clock.nowMs + 250;
    }
    SendText(byRun.ctx, text);
    for (unsigned char b : text) SendChar(byChar.ctx, b);
    EXPECT_EQ(byRun.port.Sent(), text);
    EXPECT_EQ(byRun.port.Sent(), byChar.port.Sent());
    EXPECT_EQ(byRun.port.writes, byChar.port.writes);
    EXPECT_EQ(byRun.clock.nowMs, byChar.clock.nowMs);
  }
}

TEST(Output, CheckCarrierWritesItsMessageOnTheLocalConsoleOnly) {
  FakeWorld w;
  w.GoRemote();
  Out(w.ctx, "row one");
  w.port.ClearSent();
  w.port.carrier = false;
  EXPECT_EQ(w.port.PortGet(0, 0), kPortNoByte);  // the read that sees the loss
  EXPECT_EQ(ExitCodeOf([&] { CheckCarrier(w.ctx); }), 0);
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.screen().RowTrimmed(1), "row one");
  EXPECT_EQ(w.screen().RowTrimmed(2), "CARRIER LOST!");
  EXPECT_EQ(w.screen().CursorY(), 3);
  EXPECT_EQ(w.screen().CursorX(), 1);
}

TEST(Output, EndSessionWithAndWithoutCarrier) {
  struct Case {
    const char* name;
    bool local;
    bool carrier;
    bool cleared;
  };
  const Case cases[] = {
      {"remote, carrier present", false, true, true},
      {"remote, carrier gone", false, false, false},
      {"local", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    if (!c.local) {
      w.GoRemote();
      w.ctx.line.ReceiveBuffer.assign(1024, 0);
      w.ctx.line.TransmitBuffer.assign(1024, 0);
    } else {
      w.ctx.line.LocalMode = true;
    }
    w.console.Write("leftover");
    w.port.carrier = c.carrier;
    EXPECT_EQ(ExitCodeOf([&] { EndSession(w.ctx); }), 0);
    EXPECT_EQ(w.screen().RowTrimmed(1), c.cleared ? "" : "leftover");
    if (!c.local) {
      EXPECT_EQ(w.port.Sent(), c.cleared ? "\x1b[2J\x1b[1;1H" : "");
      EXPECT_TRUE(Called(w.port, "Close"));
      EXPECT_TRUE(w.ctx.line.ReceiveBuffer.empty());
      EXPECT_TRUE(w.ctx.line.TransmitBuffer.empty());
    } else {
      EXPECT_FALSE(Called(w.port, "Close"));
    }
  }
}

TEST(Output, GiveTimeSliceSleepsUntilInputOrTheLoopsDeadlineAndFlushes) {
  FakeWorld w;
  w.GoRemote();
  SendText(w.ctx, "abc");
  const int writesBefore = w.port.writes;
  const uint64_t start = w.clock.nowMs;
  // No deadline of the loop's own: the wait lasts until the caller's next byte.
  w.port.Receive("x", 2500);
  GiveTimeSlice(w.ctx);
  EXPECT_EQ(w.clock.nowMs, start + 2500);
  EXPECT_EQ(w.port.writes, writesBefore + 1);  // what was produced went out first
  EXPECT_EQ(w.port.PortGet(0, 0), 'x');
  // A local key ends it too, and the loop's deadline when that comes first.
  w.keyboard.Type("k", 700);
  GiveTimeSlice(w.ctx, 300);
  EXPECT_EQ(w.clock.nowMs, start + 2800);
  GiveTimeSlice(w.ctx, 1000);
  EXPECT_EQ(w.clock.nowMs, start + 3200);
  // A key already waiting, or a deadline of now, is no wait at all.
  GiveTimeSlice(w.ctx);
  EXPECT_EQ(w.clock.nowMs, start + 3200);
  EXPECT_EQ(w.keyboard.ReadKey(), 'k');
  GiveTimeSlice(w.ctx, 0);
  EXPECT_EQ(w.clock.nowMs, start + 3200);
  // A hang-up request ends a wait that nothing else would.
  w.clock.hangUpAtMs = start + 9000;
  EXPECT_EQ(ExitCodeOf([&] { GiveTimeSlice(w.ctx); }), 0);
  EXPECT_EQ(w.clock.nowMs, start + 9000);
  // With nothing at all to end it, the fake says so instead of hanging the test.
  FakeWorld idle;
  EXPECT_THROW(GiveTimeSlice(idle.ctx), std::runtime_error);
}

}  // namespace
}  // namespace tovrix

namespace tovrix {
namespace {

// The carrier check answers from the line's last look, which every read, wait and
// full transmit block refreshes: a loss is seen at the next of them, and nothing
// is sent after it.
TEST(OutputCarrierLooks, ALossIsSeenAtTheNextLookAndNothingFollowsIt) {
  struct Case {
    const char* what;
    std::function<void(FakeWorld&)> look;
  };
  const std::vector<Case> cases = {
      {"a read of the line",
       [](FakeWorld& w) {
         uint8_t key = 0;
         PollRemoteKey(w.ctx, key);
       }},
      {"the time slice's wait", [](FakeWorld& w) { GiveTimeSlice(w.ctx, 10); }},
      {"a pause", [](FakeWorld& w) { Delay(w.ctx, 10); }},
      {"a clear-to-send wait",
       [](FakeWorld& w) {
         w.port.ctsOffUntilMs = w.clock.nowMs + 20;
         SendChar(w.ctx, 'c');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    w.GoRemote();
    Out(w.ctx, "up");
    w.port.carrier = false;
    EXPECT_EQ(ExitCodeOf([&] {
                c.look(w);
                Out(w.ctx, "after");
              }),
              0);
    EXPECT_EQ(w.port.Sent().find("after"), std::string::npos);
    EXPECT_EQ(w.port.Sent().find('c'), std::string::npos);
    EXPECT_EQ(w.screen().RowTrimmed(2), "CARRIER LOST!");
  }
}

// A long run of output with no read or wait in it: the loss is seen at the first
// full block after it, and the rest of the run goes nowhere.
TEST(OutputCarrierLooks, ALossIsSeenWithinOneTransmitBlock) {
  FakeWorld w;
  w.GoRemote();
  constexpr size_t kDropAt = 1500;
  w.port.carrierDropAfterBytes = kDropAt;
  const std::string text(255, 'x');
  int outs = 0;
  EXPECT_EQ(ExitCodeOf([&] {
              for (; outs < 100; ++outs) Out(w.ctx, text);
            }),
            0);
  // Seen at the block that crossed the drop; not one byte went out after it.
  EXPECT_GE(w.port.Sent().size(), kDropAt);
  EXPECT_LE(w.port.Sent().size(), kDropAt + 1024);
  EXPECT_LE(static_cast<size_t>(outs) * text.size(), kDropAt + 1024 + text.size());
  bool said = false;
  for (int row = 1; row <= 25; ++row) said = said || w.screen().RowTrimmed(row) == "CARRIER LOST!";
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace tovrix
