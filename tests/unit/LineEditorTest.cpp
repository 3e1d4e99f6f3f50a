/*
 * Runs the line editor against a fake caller's port, keyboard, console and clock, so that waits of
 * seconds or hours pass in fake time. A test picks the side, queues keys with the moment they
 * arrive, sets a timeout if it needs one, and only then calls the blocking ReadLine. It then
 * compares the returned line, the bytes sent to the caller, the console's rows and the time that
 * went by. Calls that end the program instead of returning go through ExitCodeOf. The smaller
 * functions for filtering, polling and editing are tested directly, without a prompt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "terminal/Keys.h"
#include "terminal/LineEditor.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

using testing::ExitCodeOf;

// Compared byte for byte with the end of what the caller received, so a change to the wording,
// spaces or line ends of the logout has to be made here as well.
const std::string kLogout = "\r\nLooks like you fell asleep!User fell alseep, logged out.\r\n";
// The ANSI sequences that erase the screen and put the cursor at row 1, column 1; the tests expect
// them as the last bytes sent before the port closes.
const std::string kClear = "\x1b[2J\x1b[1;1H";

// Counts BEL bytes anywhere in the string, so echoes and logout texts around them do not matter.
int CountBells(const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\a'));
}

// A remote visit with its port open, or a LOCAL one.
void OnSide(FakeWorld& w, bool remote) {
  if (remote) {
    w.GoRemote();
  } else {
    w.ctx.line.LocalMode = true;
  }
}

// Appends each character at length + 1, since positions count from 1. Once the line is full the
// insert is ignored, so a longer string comes out cut.
EditLine LineOf(const std::string& s) {
  EditLine line;
  for (char c : s) InsertEditChar(line, c, static_cast<int8_t>(EditLineLength(line) + 1));
  return line;
}

TEST(LineEditor, FilterRemoteKeyAcceptsBsCrEscAndSpaceThroughZ) {
  struct Case {
    int byte;
    int accepted;
  };
  // The pairs 31/32 and 'z'/'{' pin both edges of the accepted range. A refused byte gives 0,
  // which is also the result for byte 0 itself.
  const Case cases[] = {{0, 0},   {7, 0},   {8, 8},   {9, 0},     {10, 0},    {13, 13}, {26, 0},
                        {27, 27}, {31, 0},  {32, 32}, {'A', 'A'}, {'z', 'z'}, {'{', 0}, {'|', 0},
                        {'}', 0}, {'~', 0}, {127, 0}, {128, 0},   {0x86, 0},  {255, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(FilterRemoteKey(static_cast<uint8_t>(c.byte)), c.accepted);
  }
}

TEST(LineEditor, PollRemoteKeyNeverWaitsAndRejectsNothingAndByte255) {
  FakeWorld w;
  w.GoRemote();
  // Starts at a value other than 0, so the check below proves that a failed poll writes 0 rather
  // than leaving the variable alone.
  uint8_t key = 99;
  EXPECT_FALSE(PollRemoteKey(w.ctx, key));
  EXPECT_EQ(key, 0);

  // The literal is split because "\xffa" would be read as one hex escape. The three bytes are
  // there at once, and each poll takes exactly one of them.
  w.port.Receive(
      "\xff"
      "a~",
      0);
  w.port.Receive("b", 5000);
  const uint64_t start = w.clock.nowMs;
  EXPECT_FALSE(PollRemoteKey(w.ctx, key));
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(PollRemoteKey(w.ctx, key));
  EXPECT_EQ(key, 'a');
  EXPECT_FALSE(PollRemoteKey(w.ctx, key));  // "~" is consumed and dropped
  EXPECT_FALSE(PollRemoteKey(w.ctx, key));  // "b" has not arrived yet
  // The fake clock has not moved over all the polls, which is the proof that none of them waited.
  EXPECT_EQ(w.clock.nowMs, start);

  FakeWorld local;  // the port is not open
  local.ctx.line.LocalMode = true;
  EXPECT_FALSE(PollRemoteKey(local.ctx, key));
}

TEST(LineEditor, EditLineInsertsDeletesAndIgnoresWhatDoesNotFit) {
  EditLine line = LineOf("ace");
  // The second position counts after the first insert: 'b' at 2 makes "abce", so 'd' goes to 4 to
  // land before the 'e'.
  InsertEditChar(line, 'b', 2);
  InsertEditChar(line, 'd', 4);
  EXPECT_EQ(line.Text(), "abcde");
  InsertEditChar(line, '!', 0);  // outside: ignored
  InsertEditChar(line, '!', 7);  // beyond length + 1: ignored
  InsertEditChar(line, '!', -3);
  EXPECT_EQ(line.Text(), "abcde");
  // Deleting 1 leaves "bcde", so position 4 is then the 'e', and "bcd" remains.
  DeleteEditChar(line, 1);
  DeleteEditChar(line, 4);
  EXPECT_EQ(line.Text(), "bcd");
  DeleteEditChar(line, 0);
  // With three characters left, 4 is length + 1: good for an insert, but there is nothing to
  // delete.
  DeleteEditChar(line, 4);
  EXPECT_EQ(line.Text(), "bcd");
  ClearEditLine(line);
  EXPECT_EQ(EditLineLength(line), 0);
  DeleteEditChar(line, 1);
  EXPECT_EQ(EditLineLength(line), 0);

  EditLine full = LineOf(std::string(60, 'x'));
  EXPECT_EQ(EditLineLength(full), 60);
  InsertEditChar(full, 'y', 61);
  // An insert at the front of a full line must not push the last character out to make room.
  InsertEditChar(full, 'y', 1);
  EXPECT_EQ(full.Text(), std::string(60, 'x'));

  EditLine negative;
  // A negative length has no position to delete, and the call must leave it as it is rather than
  // count it down further.
  negative.length = -5;
  DeleteEditChar(negative, 1);
  EXPECT_EQ(EditLineLength(negative), -5);
}

TEST(LineEditor, ReadLineTakesWhatFitsAndEchoesIt) {
  struct Case {
    const char* name;
    // One more than the number of characters taken: 2 takes one and 60 takes 59. Larger sizes are
    // held to 59 too, and 0 and 1 take none.
    uint8_t size;
    bool remote;
    std::string callerKeys;
    std::string localKeys;
    std::string result;
    std::string sent;    // remote cases: everything the caller received
    std::string screen;  // row 1 of the local console
  };
  // An empty line comes back as one space, not as an empty string. With size 3, "abc\bd" takes 'a'
  // and 'b', drops 'c' without an echo, rubs out 'b' with "\b \b" and then has room for 'd',
  // giving "ad".
  const Case cases[] = {
      {"size 0 takes nothing", 0, true, "ab\r", "", " ", "\r\n", ""},
      {"size 1 takes nothing", 1, true, "ab\r", "", " ", "\r\n", ""},
      {"size 2 takes one character", 2, true, "abc\r", "", "a", "a\r\n", "a"},
      {"size 2: BS removes it", 2, true, "a\bb\r", "", "b", "a\b \bb\r\n", "b"},
      {"BS after a full line", 3, true, "abc\bd\r", "", "ad", "ab\b \bd\r\n", "ad"},
      {"size 60 takes 59", 60, true, std::string(61, 'y') + "\r", "", std::string(59, 'y'),
       std::string(59, 'y') + "\r\n", std::string(59, 'y')},
      {"size 70 behaves like 60", 70, false, "", std::string(70, 'x') + "\r", std::string(59, 'x'),
       "", std::string(59, 'x')},
      {"caller's bytes outside the filters are dropped", 11, true, "{|}~\x7f\t\x1b\x80\xff\x07ok\r",
       "", "ok", "ok\r\n", "ok"},
      {"local keys are not filtered", 11, false, "", "{~\x7f\t\x1b\r", "{~\x7f\t\x1b", "",
       "{~\x7f\t\x1b"},
      {"BS on an empty line echoes nothing", 11, true, "\b\b\r", "", " ", "\r\n", ""},
      {"two spaces stay two spaces", 11, true, "  \r", "", "  ", "  \r\n", ""},
      {"Enter alone from the keyboard", 2, false, "", "\r", " ", "", ""},
      {"the keyboard's keys reach a remote visit too", 6, true, "", "12\r", "12", "12\r\n", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    OnSide(w, c.remote);
    w.port.Receive(c.callerKeys);
    w.keyboard.Type(c.localKeys);
    EXPECT_EQ(ReadLine(w.ctx, c.size), c.result);
    if (c.remote) {
      EXPECT_EQ(w.port.Sent(), c.sent);
    }
    EXPECT_EQ(w.screen().RowTrimmed(1), c.screen);
    // Enter moves the console on to row 2 in each case, even when nothing was typed.
    EXPECT_EQ(w.screen().CursorY(), 2);
  }
}

// Arrows, Home and End type nothing at a prompt, from either side: the caller's as
// the sequences the key translator hands on (all of a sequence there at once), the
// local keyboard's as extended keys. What the translator hands on as typed keys, a
// byte at a time, is typed.
TEST(LineEditor, KeysAPromptCannotUseTypeNothing) {
  // Bytes that arrive together. The split matters, because ESC and a letter make a key only when
  // both are there at once.
  struct Part {
    std::string keys;
    uint64_t atMs;
  };
  struct Case {
    const char* name;
    bool remote;
    std::vector<Part> caller;
    std::vector<uint8_t> extended;  // local extended keys, then "ok" typed locally
    std::string result;
  };
  const std::string arrows = "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K";
  // In "[x[3" the sequences end no key, so ESC is dropped by the filter and the rest is typed. In
  // the last case 'x' comes first, the local keys at 100 add "ok", and the caller's Enter at 500
  // ends the line.
  const std::vector<Case> cases = {
      {"caller: arrows, Home and End among the typing",
       true,
       {{"ab" + arrows + "c" + arrows + "\r", 0}},
       {},
       "abc"},
      {"caller: ESC and a final letter at once, as a VT52 sends arrows",
       true,
       {{"a\x1b"
         "A\x1b"
         "D\x1b"
         "Kb\r",
         0}},
       {},
       "ab"},
      {"caller: a lone ESC, then a letter typed later", true, {{"\x1b", 0}, {"A\r", 500}}, {}, "A"},
      {"caller: ESC [ handed on as typed keys, then a letter typed later",
       true,
       {{"\x1b[", 0}, {"H\r", 500}},
       {},
       "[H"},
      {"caller: ESC [ and a byte that ends no key", true, {{"\x1b[x\x1b[3\r", 0}}, {}, "[x[3"},
      {"caller: ESC ESC [ A is a lone ESC and an arrow", true, {{"\x1b\x1b[Az\r", 0}}, {}, "z"},
      {"caller: an arrow cut short by the end of the line", true, {{"q\x1b[\r", 0}}, {}, "q["},
      {"local: arrows, Home, End, PgUp, PgDn, Ins, Del and F1 type nothing",
       false,
       {},
       {72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59},
       "ok"},
      {"both: the caller types, the local keyboard sends arrows",
       true,
       {{"x", 0}, {"\r", 500}},
       {72, 80},
       "xok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    OnSide(w, c.remote);
    for (const Part& part : c.caller) w.port.Receive(part.keys, part.atMs);
    if (!c.extended.empty()) {
      for (uint8_t scan : c.extended) w.keyboard.TypeExtended(scan, 100);
      // On a remote visit the caller's own "\r" ends the line; a second Enter here would end it
      // early and leave the caller's bytes unread.
      w.keyboard.Type(c.remote ? "ok" : "ok\r", 100);
    }
    EXPECT_EQ(ReadLine(w.ctx, 11), c.result);
    EXPECT_EQ(w.screen().RowTrimmed(1), c.result);
    if (c.remote) {
      EXPECT_EQ(w.port.Sent(), c.result + "\r\n");
    }
    // Keys that type nothing must still be consumed, or they would turn up at the next prompt.
    EXPECT_EQ(w.port.ReceivePending(), 0u);
    EXPECT_EQ(w.keyboard.Pending(), 0u);
  }
}

TEST(LineEditor, LocalKeyReplacesTheCallersKeyOfTheSamePass) {
  FakeWorld w;
  w.GoRemote();
  w.port.Receive("a");
  w.keyboard.Type("b");
  // Enter comes a second later so that it does not compete in the pass where 'a' and 'b' meet.
  // There 'b' wins and 'a' is lost, neither echoed nor kept for later.
  w.port.Receive("\r", 1000);
  EXPECT_EQ(ReadLine(w.ctx, 11), "b");
  EXPECT_EQ(w.port.Sent(), "b\r\n");
  EXPECT_EQ(w.port.ReceivePending(), 0u);
}

TEST(LineEditor, CarrierLossWhileWaitingEndsTheProgram) {
  FakeWorld w;
  w.GoRemote();
  const uint64_t start = w.clock.nowMs;
  w.port.carrierDropAtMs = start + 3000;
  EXPECT_EQ(ExitCodeOf([&] { ReadLine(w.ctx, 11); }), 0);
  EXPECT_GE(w.clock.nowMs - start, 3000u);
  // The loss has to be noticed within 20 ms of the drop.
  EXPECT_LE(w.clock.nowMs - start, 3020u);
  EXPECT_EQ(w.screen().RowTrimmed(2), "CARRIER LOST!");
}

// The bells and the logout, for a wait with no key at all.
TEST(LineEditor, InactivityBellsAndLogout) {
  struct Case {
    uint16_t limit;
    bool remote;
    int bells;
  };
  // Limits are in seconds. 25 rings at 20 and at 25, so it counts two; 4 and below, and 101 and
  // above, stay silent here. 255 and 256 lie on both sides of what a byte can hold.
  const Case cases[] = {
      {5, true, 1},   {25, true, 2},   {50, true, 3},   {80, true, 1},   {100, true, 5},
      {101, true, 0}, {300, true, 0},  {25, false, 2},  {100, false, 5}, {4, true, 0},
      {1, false, 0},  {255, false, 0}, {256, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.remote ? " remote" : " local"));
    FakeWorld w;
    OnSide(w, c.remote);
    w.ctx.host.SetInactivityTimeout(c.limit);
    const uint64_t start = w.clock.nowMs;
    EXPECT_EQ(ExitCodeOf([&] { ReadLine(w.ctx, 2); }), 0);
    const uint64_t took = w.clock.nowMs - start;
    EXPECT_GE(took, c.limit * 1000u);
    EXPECT_LE(took, c.limit * 1000u + 20);
    if (c.remote) {
      // The bells reach the caller only, the last one just before the texts.
      EXPECT_EQ(CountBells(w.port.Sent()), c.bells);
      EXPECT_EQ(w.screen().Bells(), 0);
      const std::string tail = kLogout + kClear;
      // Has to stop the test on short output, since the unsigned subtraction below would wrap and
      // substr would throw.
      ASSERT_GE(w.port.Sent().size(), tail.size());
      EXPECT_EQ(w.port.Sent().substr(w.port.Sent().size() - tail.size()), tail);
      if (c.bells > 0) {
        EXPECT_EQ(w.port.Sent(), std::string(static_cast<size_t>(c.bells), '\a') + tail);
      }
      EXPECT_FALSE(w.port.isOpen);
    } else {
      EXPECT_EQ(w.screen().Bells(), c.bells);
    }
  }
}

TEST(LineEditor, BellsComeAtTheirSeconds) {
  struct Case {
    uint16_t limit;
    uint64_t enterAtMs;  // the caller's Enter
    int bells;
  };
  // A limit of 50 has rung once by 44000 and twice at 45000. An Enter at exactly 20000 with limit
  // 25 still finds one bell, so the bell comes before that pass's key is acted on.
  const Case cases[] = {
      {5, 4990, 0},    {25, 19990, 0},  {25, 20000, 1}, {25, 24990, 1},
      {50, 39990, 0},  {50, 44000, 1},  {50, 45000, 2}, {100, 79990, 0},
      {100, 80000, 1}, {100, 94990, 3}, {30, 29990, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " at " + std::to_string(c.enterAtMs));
    FakeWorld w;
    w.GoRemote();
    w.ctx.host.SetInactivityTimeout(c.limit);
    w.port.Receive("\r", c.enterAtMs);
    EXPECT_EQ(ReadLine(w.ctx, 2), " ");
    EXPECT_EQ(CountBells(w.port.Sent()), c.bells);
  }
}

TEST(LineEditor, EnterInThePassThatReachesTheLimitStillLogsOut) {
  FakeWorld w;
  w.GoRemote();
  w.ctx.host.SetInactivityTimeout(5);
  w.port.Receive("\r", 5000);
  EXPECT_EQ(ExitCodeOf([&] { ReadLine(w.ctx, 2); }), 0);
  // The order within the last pass: the bell, the line end for Enter, then the logout, so ReadLine
  // never returns the line.
  EXPECT_EQ(w.port.Sent(), "\a\r\n" + kLogout + kClear);
}

TEST(LineEditor, TypingDoesNotRestartTheLimit) {
  FakeWorld w;
  w.GoRemote();
  w.ctx.host.SetInactivityTimeout(10);
  // Eleven letters arrive by 9900 ms, inside the limit of 10 seconds. If each restarted the count,
  // the logout would come far later than the bound below allows.
  for (int s = 1; s <= 12; ++s) w.port.Receive("a", static_cast<uint64_t>(s) * 900);
  const uint64_t start = w.clock.nowMs;
  EXPECT_EQ(ExitCodeOf([&] { ReadLine(w.ctx, 60); }), 0);
  EXPECT_LE(w.clock.nowMs - start, 10020u);
}

TEST(LineEditor, LongestLimitLogsOutAtItsSecond) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  w.ctx.host.SetInactivityTimeout(65535);
  // Puts the fake clock's own limit at 70000 seconds, beyond the 65535 seconds waited for here,
  // the largest value of 16 bits.
  w.clock.limitMs = w.clock.nowMs + 70000ull * 1000;
  const uint64_t start = w.clock.nowMs;
  EXPECT_EQ(ExitCodeOf([&] { ReadLine(w.ctx, 2); }), 0);
  EXPECT_GE(w.clock.nowMs - start, 65535000u);
  EXPECT_LE(w.clock.nowMs - start, 65535020u);
  EXPECT_EQ(w.screen().Bells(), 0);
}

}  // namespace
}  // namespace tovrix
