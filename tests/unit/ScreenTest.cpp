/*
 * Checks the drawing primitives from both ends: the bytes they send to the caller and the change
 * they make on the local console. Most tests run table cases, each in a new ScreenFixture or
 * FakeWorld, so that sent bytes, cursor and colours never carry over from one case to the next.
 * Two switches matter throughout: AnsiOn gates the colour calls, while LocalMode silences the line
 * but leaves the local screen working. The last tests cover the ANSI probe, which sends a cursor
 * request and reads the reply against a fake clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {
namespace {

const std::string kEsc = "\x1b";

// A remote visit with colours on and a screen full of marked rows, so that scrolls
// and clears show on the model.
struct ScreenFixture {
  FakeWorld w;
  ScreenFixture(bool ansiOn = true) {
    w.GoRemote();
    w.ctx.display.AnsiOn = ansiOn;
    // Rows 1 to 25 get the letters A to Y. They are written straight to the console, not through
    // the output calls, so the port has nothing in it when a case begins.
    for (int row = 1; row <= 25; ++row) {
      w.console.GotoXY(1, row);
      w.console.Write(std::string(1, static_cast<char>('A' + row - 1)));
    }
    // Set after the letters are written, so it is the current colour for whatever the case draws:
    // light yellow (0xE) on blue (0x1). A blank with attribute 0 can then be told from one cleared
    // in the current colour.
    w.console.SetAttr(0x1E);
    // Column 5 of row 10, the row marked J. The cases that don't move the cursor first count from
    // here, as when LineUp is expected to end at 5/9.
    w.console.GotoXY(5, 10);
  }
  const ScreenModel& screen() const { return w.screen(); }
};

TEST(Screen, PrimitivesSendTheirExactBytes) {
  struct Case {
    const char* name;
    std::function<void(Context&)> call;
    std::string sent;
  };
  // MoveTo takes column then row, but the sequence carries row first, so 12/5 goes out as 5;12. A
  // target off the screen sends nothing. Colours are PC numbers, whose blue and red bits are
  // swapped against ANSI: 1 is sent as 34 and 4 as 31. From 8 up the intensity digit becomes 1, so
  // 11 (8 + 3) is sent as 1;36. A reset goes ahead of each foreground, since otherwise the
  // intensity of an earlier colour would stay on.
  const Case cases[] = {
      {"ClearScreen", [](Context& c) { ClearScreen(c); }, kEsc + "[2J" + kEsc + "[1;1H"},
      {"ClearEol", [](Context& c) { ClearEol(c); }, kEsc + "[K"},
      {"MoveTo 12/5", [](Context& c) { MoveTo(c, 12, 5); }, kEsc + "[5;12H"},
      {"MoveTo 80/25", [](Context& c) { MoveTo(c, 80, 25); }, kEsc + "[25;80H"},
      {"MoveTo 1/1", [](Context& c) { MoveTo(c, 1, 1); }, kEsc + "[1;1H"},
      {"MoveTo 81/1", [](Context& c) { MoveTo(c, 81, 1); }, ""},
      {"MoveTo 1/26", [](Context& c) { MoveTo(c, 1, 26); }, ""},
      {"DeleteLine", [](Context& c) { DeleteLine(c); }, kEsc + "[1M\x0e\x0f\b \b"},
      {"InsertLine", [](Context& c) { InsertLine(c); }, kEsc + "[1L"},
      {"SetColour 0", [](Context& c) { SetColour(c, 0); }, kEsc + "[0m" + kEsc + "[0;30m"},
      {"SetColour 1", [](Context& c) { SetColour(c, 1); }, kEsc + "[0m" + kEsc + "[0;34m"},
      {"SetColour 4", [](Context& c) { SetColour(c, 4); }, kEsc + "[0m" + kEsc + "[0;31m"},
      {"SetColour 6", [](Context& c) { SetColour(c, 6); }, kEsc + "[0m" + kEsc + "[0;33m"},
      {"SetColour 7", [](Context& c) { SetColour(c, 7); }, kEsc + "[0m" + kEsc + "[0;37m"},
      {"SetColour 8", [](Context& c) { SetColour(c, 8); }, kEsc + "[0m" + kEsc + "[1;30m"},
      {"SetColour 11", [](Context& c) { SetColour(c, 11); }, kEsc + "[0m" + kEsc + "[1;36m"},
      {"SetColour 13", [](Context& c) { SetColour(c, 13); }, kEsc + "[0m" + kEsc + "[1;35m"},
      {"SetColour 14", [](Context& c) { SetColour(c, 14); }, kEsc + "[0m" + kEsc + "[1;33m"},
      {"SetColour 15", [](Context& c) { SetColour(c, 15); }, kEsc + "[0m" + kEsc + "[1;37m"},
      {"SetBackground 0", [](Context& c) { SetBackground(c, 0); }, kEsc + "[40m"},
      {"SetBackground 1", [](Context& c) { SetBackground(c, 1); }, kEsc + "[44m"},
      {"SetBackground 3", [](Context& c) { SetBackground(c, 3); }, kEsc + "[46m"},
      {"SetBackground 4", [](Context& c) { SetBackground(c, 4); }, kEsc + "[41m"},
      {"SetBackground 6", [](Context& c) { SetBackground(c, 6); }, kEsc + "[43m"},
      {"SetBackground 7", [](Context& c) { SetBackground(c, 7); }, kEsc + "[47m"},
      {"SetBackground 9", [](Context& c) { SetBackground(c, 9); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFixture f;
    c.call(f.w.ctx);
    EXPECT_EQ(f.w.port.Sent(), c.sent);
  }
}

TEST(Screen, PrimitivesChangeTheLocalConsoleAsDescribed) {
  struct Case {
    const char* name;
    std::function<void(Context&)> call;
    std::function<void(const ScreenModel&)> check;
  };
  // In the attribute byte the high digit is the background and the low one the foreground. From
  // 0x1E, SetColour 4 therefore gives 0x14 and SetBackground 6 gives 0x6E. SetColour 14 leaves
  // 0x1E as it was, because 14 is already the foreground.
  const Case cases[] = {
      {"ClearScreen clears in the current colours and homes the cursor",
       [](Context& c) { ClearScreen(c); },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowTrimmed(1), "");
         EXPECT_EQ(s.RowTrimmed(25), "");
         EXPECT_EQ(s.At(40, 12).attr, 0x1E);
         EXPECT_EQ(s.CursorX(), 1);
         EXPECT_EQ(s.CursorY(), 1);
       }},
      {"ClearEol clears from the cursor and keeps it",
       [](Context& c) {
         // Ten digits fill columns 1 to 10, then the cursor goes back to column 5. The cell under
         // the cursor is cleared too, so only columns 1 to 4 keep their text.
         c.console().GotoXY(1, 10);
         c.console().Write("0123456789");
         c.console().GotoXY(5, 10);
         ClearEol(c);
       },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowTrimmed(10), "0123");
         // ClearEol blanks in the current colour, unlike the line scrolls below, whose blanks have
         // attribute 0.
         EXPECT_EQ(s.At(80, 10).attr, 0x1E);
         EXPECT_EQ(s.CursorX(), 5);
         EXPECT_EQ(s.CursorY(), 10);
       }},
      {"MoveTo moves the local cursor", [](Context& c) { MoveTo(c, 80, 25); },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.CursorX(), 80);
         EXPECT_EQ(s.CursorY(), 25);
       }},
      {"MoveTo off the screen leaves the cursor",
       [](Context& c) {
         MoveTo(c, 81, 1);
         MoveTo(c, 1, 26);
       },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.CursorX(), 5);
         EXPECT_EQ(s.CursorY(), 10);
       }},
      {"DeleteLine scrolls the cursor's row to 25 up with a black blank",
       [](Context& c) { DeleteLine(c); },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowTrimmed(9), "I");
         // J, the cursor's row, is gone and K has moved up into its place; row 9 above is not
         // touched.
         EXPECT_EQ(s.RowTrimmed(10), "K");
         EXPECT_EQ(s.RowTrimmed(24), "Y");
         EXPECT_EQ(s.RowTrimmed(25), "");
         EXPECT_EQ(s.At(1, 25).attr, 0);
         EXPECT_EQ(s.CursorX(), 5);
         EXPECT_EQ(s.CursorY(), 10);
       }},
      {"DeleteLine on row 25 blanks row 25 only",
       [](Context& c) {
         c.console().GotoXY(1, 25);
         DeleteLine(c);
       },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowTrimmed(24), "X");
         EXPECT_EQ(s.RowTrimmed(25), "");
         EXPECT_EQ(s.At(1, 25).attr, 0);
       }},
      {"InsertLine scrolls down, blanks the cursor's row black, loses row 25",
       [](Context& c) { InsertLine(c); },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowTrimmed(9), "I");
         EXPECT_EQ(s.RowTrimmed(10), "");
         EXPECT_EQ(s.At(1, 10).attr, 0);
         EXPECT_EQ(s.RowTrimmed(11), "J");
         // Y was on row 25 and is pushed off the screen, so X from row 24 ends up there.
         EXPECT_EQ(s.RowTrimmed(25), "X");
         EXPECT_EQ(s.CursorY(), 10);
       }},
      {"InsertLine on row 1 moves the whole screen down",
       [](Context& c) {
         c.console().GotoXY(1, 1);
         InsertLine(c);
       },
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowTrimmed(1), "");
         EXPECT_EQ(s.RowTrimmed(2), "A");
         EXPECT_EQ(s.RowTrimmed(25), "X");
       }},
      {"SetColour changes the foreground only", [](Context& c) { SetColour(c, 14); },
       [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x1E); }},
      {"SetColour 4 keeps the background", [](Context& c) { SetColour(c, 4); },
       [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x14); }},
      {"SetBackground 9 gives a blue local background", [](Context& c) { SetBackground(c, 9); },
       [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x1E); }},
      {"SetBackground 6 keeps the foreground", [](Context& c) { SetBackground(c, 6); },
       [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x6E); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFixture f;
    c.call(f.w.ctx);
    c.check(f.screen());
  }
}

TEST(Screen, PairedPrimitivesKeepBothScreensInStep) {
  struct Case {
    const char* name;
    bool ansiOn;
    std::function<void(Context&)> call;
    std::string sent;
    std::function<void(const ScreenModel&)> check;
  };
  // Builds a check for the cursor position. The coordinates are captured by value because the
  // returned lambda runs long after this call has ended.
  auto cursorAt = [](int x, int y) {
    return [x, y](const ScreenModel& s) {
      EXPECT_EQ(s.CursorX(), x);
      EXPECT_EQ(s.CursorY(), y);
    };
  };
  // What SetColour 8 sends, reset included; it comes before both the opening and the closing
  // bracket.
  const std::string grey = kEsc + "[0m" + kEsc + "[1;30m";
  const Case cases[] = {
      {"ReverseVideo, colour off too", false, [](Context& c) { ReverseVideo(c); },
       kEsc + "[0;47;30m", [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x70); }},
      {"NormalVideo ends it", false,
       [](Context& c) {
         ReverseVideo(c);
         // The result is 0x07, plain light grey on black, and not the 0x1E that was set before
         // ReverseVideo: nothing is remembered and restored.
         NormalVideo(c);
       },
       kEsc + "[0;47;30m" + kEsc + "[0m", [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x07); }},
      {"PlainLightGrey, colour off too", false, [](Context& c) { PlainLightGrey(c); },
       kEsc + "[0;37m", [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x07); }},
      {"PlainLightGrey sends nothing in local mode", true,
       [](Context& c) {
         // Set inside the case because the fixture has already gone remote. The local attribute
         // must still change while the port stays empty.
         c.line.LocalMode = true;
         PlainLightGrey(c);
       },
       "", [](const ScreenModel& s) { EXPECT_EQ(s.Attr(), 0x07); }},
      {"LineUp keeps the column", true, [](Context& c) { LineUp(c); }, kEsc + "[1A",
       cursorAt(5, 9)},
      {"LineDown keeps the column", true, [](Context& c) { LineDown(c); }, kEsc + "[1B",
       cursorAt(5, 11)},
      {"LineUp stops at the top", true,
       [](Context& c) {
         // At the edge the local cursor stays put, yet the sequence is still sent. LineDown on row
         // 25 does the same, and the screen must not scroll.
         c.console().GotoXY(7, 1);
         LineUp(c);
       },
       kEsc + "[1A", cursorAt(7, 1)},
      {"LineDown stops at the bottom", true,
       [](Context& c) {
         c.console().GotoXY(1, 25);
         LineDown(c);
       },
       kEsc + "[1B", cursorAt(1, 25)},
      {"BracketedField: dark grey ends around each piece's colour", true,
       [](Context& c) {
         BracketedField(c, {{PcColour::Cyan, "Go"}, {PcColour::White, "!"}});
       },
       grey + "[" + kEsc + "[0m" + kEsc + "[0;36mGo" + kEsc + "[0m" + kEsc + "[1;37m!" + grey + "]",
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowText(10).substr(4, 5), "[Go!]");
         // One attribute for each cell of [Go!] in columns 5 to 9. The pieces change the low digit
         // only, so the blue background shows through the whole field.
         const uint8_t attrs[] = {0x18, 0x13, 0x13, 0x1F, 0x18};
         for (int i = 0; i < 5; ++i) EXPECT_EQ(s.At(5 + i, 10).attr, attrs[i]) << i;
       }},
      {"BracketedField: ends of its own, with room", true,
       [](Context& c) {
         BracketedField(c, {{PcColour::LightGreen, "K"}},
                        {.open = " [", .close = "  ]", .colour = PcColour::Green});
       },
       kEsc + "[0m" + kEsc + "[0;32m [" + kEsc + "[0m" + kEsc + "[1;32mK" + kEsc + "[0m" + kEsc +
           "[0;32m  ]",
       [](const ScreenModel& s) {
         // The opening text takes columns 5 and 6, K column 7 and the closing text columns 8 to
         // 10. The spaces belong to the ends and are drawn in their colour.
         EXPECT_EQ(s.RowText(10).substr(4, 6), " [K  ]");
         EXPECT_EQ(s.At(6, 10).attr, 0x12);
         EXPECT_EQ(s.At(7, 10).attr, 0x1A);
         EXPECT_EQ(s.At(9, 10).attr, 0x12);
       }},
      {"BracketedField without colour is the plain text", false,
       [](Context& c) {
         BracketedField(c, {{PcColour::Cyan, "Go"}});
       },
       "[Go]",
       [](const ScreenModel& s) {
         EXPECT_EQ(s.RowText(10).substr(4, 4), "[Go]");
         // With AnsiOn off the field is written in whatever colour is current, here still 0x1E.
         EXPECT_EQ(s.At(6, 10).attr, 0x1E);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFixture f(c.ansiOn);
    c.call(f.w.ctx);
    EXPECT_EQ(f.w.port.Sent(), c.sent);
    c.check(f.screen());
  }
}

TEST(Screen, SetBackgroundNineIsBlueLocallyAndSilentRemotely) {
  ScreenFixture f;
  // Starts from a black background, so the blue digit in 0x17 can only come from the call; the
  // fixture's own 0x1E has it already.
  f.w.console.SetAttr(0x07);
  SetBackground(f.w.ctx, 9);
  EXPECT_EQ(f.screen().Attr(), 0x17);
  EXPECT_EQ(f.w.port.Sent(), "");
}

TEST(Screen, AnsiOffGatesOnlyTheColours) {
  ScreenFixture f(/*ansiOn=*/false);
  SetColour(f.w.ctx, 14);
  SetBackground(f.w.ctx, 2);
  // With AnsiOn off the colour calls change neither side: the local attribute keeps its value as
  // well.
  EXPECT_EQ(f.screen().Attr(), 0x1E);
  EXPECT_EQ(f.w.port.Sent(), "");
  MoveTo(f.w.ctx, 3, 4);
  ClearEol(f.w.ctx);
  DeleteLine(f.w.ctx);
  EXPECT_EQ(f.w.port.Sent(), kEsc + "[4;3H" + kEsc + "[K" + kEsc + "[1M\x0e\x0f\b \b");
}

TEST(Screen, LocalModeSkipsTheLineSequencesButStillScrolls) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  // Colours are on, so an empty port is the work of LocalMode alone.
  w.ctx.display.AnsiOn = true;
  w.port.isOpen = true;  // would catch anything sent
  w.console.Write("one\r\ntwo");
  w.console.GotoXY(1, 1);
  DeleteLine(w.ctx);
  EXPECT_EQ(w.screen().RowTrimmed(1), "two");
  InsertLine(w.ctx);
  EXPECT_EQ(w.screen().RowTrimmed(1), "");
  EXPECT_EQ(w.screen().RowTrimmed(2), "two");
  EXPECT_EQ(w.port.Sent(), "");
}

TEST(Screen, ConsoleTextRulesHold) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  // BS moves without erasing and stops at column 1; CR LF; BEL rings.
  Out(w.ctx, "abc\b\bX\r\n\b\b\a");
  // After "abc" the cursor is in column 4. Two backspaces put it on the b, which X then replaces,
  // while the c stays because backspace does not erase.
  EXPECT_EQ(w.screen().RowTrimmed(1), "aXc");
  EXPECT_EQ(w.screen().CursorX(), 1);
  EXPECT_EQ(w.screen().CursorY(), 2);
  EXPECT_EQ(w.screen().Bells(), 1);
  // Wrap at column 80 and scroll at the bottom.
  MoveTo(w.ctx, 79, 25);
  Out(w.ctx, "yzW");
  // Column 80 takes the z, and the wrap after it scrolls the screen. That is why y and z are found
  // on row 24 and W at the start of row 25.
  EXPECT_EQ(w.screen().At(79, 24).ch, 'y');
  EXPECT_EQ(w.screen().At(80, 24).ch, 'z');
  EXPECT_EQ(w.screen().At(1, 25).ch, 'W');
  EXPECT_EQ(w.screen().RowTrimmed(1), "");  // "aXc" scrolled off
}

// The probe, against terminals that behave in different ways.
TEST(Screen, ProbeAnsi) {
  struct Case {
    const char* name;
    std::string reply;
    uint64_t replyAfterMs;
    bool answer;
    // Counts bytes that are not due yet as well as those that have arrived. The late reply
    // therefore leaves all 7 of its bytes, although none came before the probe gave up.
    size_t leftInBuffer;
    uint64_t minMs, maxMs;  // fake time the probe took
  };
  // A yes needs ESC and then [ and reads no further: of the 7 bytes of the cursor report 5 are
  // left, and of the 8 echoed bytes 6. A wrong first byte is consumed and ends the probe at once,
  // so X leaves 2.
  const Case cases[] = {
      {"answers with the cursor report", "\x1b[24;1R", 100, true, 5, 100, 101},
      {"echoes the request", "\x1b[6n\b\b\b\b", 0, true, 6, 0, 1},
      {"sends something else first", "X\x1b[", 0, false, 2, 0, 1},
      // A silent terminal fails at the first byte, after about a second.
      {"is silent", "", 0, false, 0, 980, 1000},
      // The longest probe: ESC late in the first second, then nothing.
      {"sends ESC and then nothing", "\x1b", 900, false, 0, 1880, 1900},
      {"answers too late", "\x1b[24;1R", 1500, false, 7, 980, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    w.GoRemote();
    // A silent terminal is one for which nothing is queued at all.
    if (!c.reply.empty()) w.port.Receive(c.reply, c.replyAfterMs);
    const uint64_t start = w.clock.nowMs;
    EXPECT_EQ(ProbeAnsi(w.ctx), c.answer);
    EXPECT_EQ(w.port.Sent(), kEsc + "[6n\b\b\b\b");
    // The line passes the answer unchanged for exactly as long as the probe looks.
    EXPECT_EQ(w.port.calls, (std::vector<std::string>{"ExpectReport on", "ExpectReport off"}));
    EXPECT_EQ(w.port.ReceivePending(), c.leftInBuffer);
    EXPECT_GE(w.clock.nowMs - start, c.minMs);
    EXPECT_LE(w.clock.nowMs - start, c.maxMs);
  }
}

TEST(Screen, ProbeWaitsASecondForEachOfItsTwoBytes) {
  FakeWorld w;
  w.GoRemote();
  w.port.Receive("\x1b", 900);
  // The wait starts again after the first byte: 1800 ms in all is accepted because neither gap is
  // longer than a second.
  w.port.Receive("[", 1800);  // 900 ms after the ESC: still within its second
  EXPECT_TRUE(ProbeAnsi(w.ctx));

  FakeWorld late;
  late.GoRemote();
  late.port.Receive("\x1b", 0);
  // Much earlier in total than the 1800 ms above, but 1100 ms after the ESC, so the second wait
  // has already run out.
  late.port.Receive("[", 1100);
  EXPECT_FALSE(ProbeAnsi(late.ctx));
}

TEST(Screen, ProbeInLocalModeSendsNothing) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  w.port.isOpen = true;
  const uint64_t start = w.clock.nowMs;
  // The return value is not looked at, only that the probe leaves the line and the clock alone.
  // Even ExpectReport must not be called.
  ProbeAnsi(w.ctx);
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_TRUE(w.port.calls.empty());
  EXPECT_EQ(w.clock.nowMs, start);
}

TEST(Screen, AwaitRemoteCharConsumesAByteThatDoesNotMatch) {
  FakeWorld w;
  w.GoRemote();
  w.port.Receive("ab");
  // Reads the a, finds that it is not the b asked for and does not put it back. If the a stayed in
  // the buffer, the next call would meet it again and fail too.
  EXPECT_FALSE(AwaitRemoteChar(w.ctx, 1, 'b'));
  EXPECT_TRUE(AwaitRemoteChar(w.ctx, 1, 'b'));
  EXPECT_EQ(w.port.ReceivePending(), 0u);
}

}  // namespace
}  // namespace tovrix
