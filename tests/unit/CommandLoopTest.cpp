/*
 * Drives the whole command loop with scripted keys and checks what it leaves behind. A test builds
 * a simulated browser world, queues keys for the caller's port or the local keyboard, and then
 * calls CommandLoop, which runs until a Q arrives or the simulated clock reaches its limit. The
 * keys must therefore be queued before the call. Afterwards the cursor state, the emulated screen
 * and the bytes sent are compared; the screen holds the final picture, while the sent bytes also
 * keep messages that were erased later.
 */
#include "browser/CommandLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/BrowserFixture.h"
#include "tests/support/Count.h"

namespace tovrix {
namespace {

using testing::Count;

// The loop empties the receive buffer once the list is up, so the caller's keys
// arrive a moment later, as they would from a real terminal.
void Remote(BrowserWorld& b, const std::string& keys, uint64_t afterMs = 1) {
  b.w.port.Receive(keys, afterMs);
}

// A status message as the plain (colourless) form sends it.
bool SawStatus(const BrowserWorld& b, const std::string& message) {
  // Searches the output of the whole run, so a message counts even if it has been wiped from the
  // screen again. The brackets tell it from the same words in a list row, such as the Non-member
  // flag.
  return b.w.port.Sent().find("[" + message + "]") != std::string::npos;
}

bool Saw(const BrowserWorld& b, const std::string& text) {
  return b.w.port.Sent().find(text) != std::string::npos;
}

// The cursor marker stands on exactly one window row.
void ExpectMarkerOn(const BrowserWorld& b, int row) {
  // Rows 4 to 24 are the 21 rows of the window; a marker left behind on an old row fails here just
  // as a missing one does.
  for (int r = 4; r <= 24; ++r)
    EXPECT_EQ(b.screen().At(1, r).ch, r == row ? '>' : ' ') << "row " << r;
}

BrowserOptions Plain() {
  BrowserOptions o;
  o.ansi = false;
  return o;
}

// ---------------------------------------------------------------------------
// The key table and its pending prefixes.
// ---------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string keys;  // from the caller; Q follows
  uint8_t current;
  uint8_t row;
};

TEST(CommandLoopKeys, TableWithPendingPrefixes) {
  // The caller's arrows need Esc and then [ before the letter. A key the loop has no use for
  // leaves that prefix alone: two downs reach position 2, Esc [ C does nothing, and the H after it
  // still counts as Home, so the cursor ends at 0. A second [ without a new Esc drops the prefix,
  // and one arrow uses it up. End on 40 positions puts 39 on row 24, so the window then starts at
  // 39 - 20 = 19.
  const std::vector<KeyCase> cases = {
      {"EscBracketBMovesDown", "\x1b[B", 1, 5},
      {"LoneBDoesNothing", "B", 0, 4},
      {"LoneAAfterMoveDoesNothing", "\x1b[BA", 1, 5},
      {"EscBracketAMovesUp", "\x1b[B\x1b[B\x1b[A", 1, 5},
      {"LetterAfterPrefixIsUpperCased", "\x1b[b", 1, 5},
      {"PrefixSurvivesUntouchedKeyThenHome", "\x1b[B\x1b[B\x1b[CH", 0, 4},
      {"EscSurvivesUntouchedKey", "\x1bX[B", 1, 5},
      {"BracketWithoutEscClearsPrefix", "\x1b[[B", 0, 4},
      {"SecondEscRestartsPrefix", "\x1b[\x1b[B", 1, 5},
      {"PrefixIsUsedUpByOneArrow", "\x1b[BB", 1, 5},
      {"EndPutsLastOnBottomRow", "\x1b[K", 39, 24},
      {"HomeFromFarDown", "\x1b[K\x1b[H", 0, 4},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserWorld b(SampleConferences(40));
    Remote(b, c.keys + "Q");
    CommandLoop(b.browser);
    EXPECT_EQ(b.cur.Current, c.current);
    EXPECT_EQ(b.cur.CursorRow, c.row);
    ExpectMarkerOn(b, c.row);
    EXPECT_FALSE(Saw(b, "Save changes")) << "moving changes nothing";
  }
}

TEST(CommandLoopKeys, HelpAloneShowsHelpThenTheUnchangedList) {
  // The reference makes the same two moves without opening help, so both runs must end on the same
  // screen. H means help in the second run because the arrow before it used up the prefix; with
  // Esc [ pending it would mean Home.
  BrowserWorld reference(SampleConferences(30));
  Remote(reference, "\x1b[B\x1b[BQ");
  CommandLoop(reference.browser);

  BrowserWorld b(SampleConferences(30));
  Remote(b, "\x1b[B\x1b[BH\rQ");  // Enter leaves the help screen
  CommandLoop(b.browser);
  EXPECT_TRUE(Saw(b, "Help/Information"));
  EXPECT_EQ(b.cur.Current, 2);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(b.Row(r), reference.Row(r)) << "row " << r;
  EXPECT_EQ(b.screen().CursorY(), reference.screen().CursorY());
}

TEST(CommandLoopKeys, LowerCaseQEndsLikeQ) {
  BrowserWorld b(SampleConferences(5));
  Remote(b, "q");
  CommandLoop(b.browser);  // returns
  EXPECT_EQ(b.cur.Current, 0);
}

TEST(CommandLoopKeys, LoneEscNeverEnds) {
  BrowserWorld b(SampleConferences(5));
  Remote(b, "\x1b");
  // No Q follows, so the simulated clock has to stop this run; the exception shows that the loop
  // was still waiting five seconds on.
  b.w.clock.limitMs = b.w.clock.nowMs + 5000;
  EXPECT_THROW(CommandLoop(b.browser), std::runtime_error);  // still polling at the limit
}

TEST(CommandLoopKeys, FlushesWhatTheCallerSentBeforeTheList) {
  BrowserWorld b(SampleConferences(5));
  b.w.port.Receive(" ");  // already waiting: would resign position 0
  Remote(b, "Q");
  CommandLoop(b.browser);
  EXPECT_EQ(b.ctx.conferences.LastRead[0], 0);
  EXPECT_EQ(b.cur.Current, 0);
}

TEST(CommandLoopKeys, LocalKeyWinsOverTheCallersInOnePass) {
  BrowserWorld b(SampleConferences(5));
  Remote(b, " ");             // would resign position 0 ...
  b.w.keyboard.Type("X", 1);  // ... but the local key of the same pass replaces it
  // Typed much later, so that X, which is no command, is the key that replaces the space and Q
  // gets a pass of its own.
  b.w.keyboard.Type("Q", 100);
  CommandLoop(b.browser);
  EXPECT_EQ(b.ctx.conferences.LastRead[0], 0);
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_FALSE(Saw(b, "Save changes"));
}

struct ExtendedCase {
  const char* name;
  std::vector<uint8_t> scans;
  uint8_t current;
  uint8_t row;
};

TEST(CommandLoopKeys, LocalExtendedKeys) {
  const std::vector<ExtendedCase> cases = {
      {"Down", {80}, 1, 5},
      {"DownDownUp", {80, 80, 72}, 1, 5},
      {"Home", {80, 80, 71}, 0, 4},
      {"OtherCodeIgnored", {75, 77}, 0, 4},
      {"EndWithScrolling", {79}, 39, 24},
  };
  for (const ExtendedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserWorld b(SampleConferences(40), Plain());
    for (uint8_t scan : c.scans) b.w.keyboard.TypeExtended(scan);
    b.w.keyboard.Type("Q");
    CommandLoop(b.browser);
    EXPECT_EQ(b.cur.Current, c.current);
    EXPECT_EQ(b.cur.CursorRow, c.row);
    ExpectMarkerOn(b, c.row);
  }
}

TEST(CommandLoopKeys, LocalEndUnderScrollLockIsRefused) {
  // Forty positions do not fit 21 rows, so End has to scroll from here, which the lock set by O
  // forbids; the cursor must stay where it was.
  BrowserWorld b(SampleConferences(40), Plain());
  b.w.keyboard.Type("O");
  b.w.keyboard.TypeExtended(79);
  b.w.keyboard.Type("Q");
  CommandLoop(b.browser);
  // Once in the indicator that O drew, once more as the status message.
  EXPECT_EQ(Count(b.w.port.Sent(), "[Scroll Lock]"), 2u);
  EXPECT_FALSE(b.ctx.display.ScrollAllowed);
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_EQ(b.cur.CursorRow, 4);
}

// ---------------------------------------------------------------------------
// Join and resign.
// ---------------------------------------------------------------------------

std::vector<TestConference> JoinBoard() {
  // One conference for each rule: a member, a non-member, an obligatory one and an ordinary member
  // in last place. The different last-read values show whether a value was kept or replaced.
  std::vector<TestConference> v(4);
  v[0].name = "Alpha";
  v[0].lastRead = 5;
  v[1].name = "Beta";
  v[1].member = false;
  v[2].name = "Gamma";
  v[2].flags = FlagObligatory;
  v[2].lastRead = 9;
  v[3].name = "Delta";
  v[3].lastRead = 3;
  for (auto& c : v) c.messages = {1, 50};
  return v;
}

struct JoinCase {
  const char* name;
  std::string keys;
  int conference;
  uint16_t lastRead;
  uint8_t current;
  std::string flagsShown;  // at columns 33.. of the conference's row
  bool changed;
  bool obligatory;
};

TEST(CommandLoopJoin, JoinResignAndObligatory) {
  // Space toggles membership and steps the cursor down, except at the last position, where there
  // is no row to step to. A refused toggle leaves the cursor in place. In the last case the first
  // space resigns position 0 and moves to 1, Esc [ A goes back up, and the second space restores
  // the 5 from the start; nothing differs in the end, so Q asks nothing.
  const std::vector<JoinCase> cases = {
      {"ResignMember", " ", 0, kNotMember, 1, "Non-member", true, false},
      {"JoinNonMemberStartsAtZero", "\x1b[B ", 1, 0, 2, "R/W", true, false},
      {"ObligatoryRefused", "\x1b[B\x1b[B ", 2, 9, 2, "R/W, Obligatory", false, true},
      {"LastPositionRedrawnCursorStays", "\x1b[B\x1b[B\x1b[B ", 3, kNotMember, 3, "Non-member",
       true, false},
      {"RejoinGetsStartValueBack", " \x1b[A ", 0, 5, 1, "R/W", false, false},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserWorld b(JoinBoard(), Plain());
    // N and Enter answer the save question, so they are queued just for the cases that must raise
    // it.
    Remote(b, c.keys + "Q" + (c.changed ? "N\r" : ""));
    CommandLoop(b.browser);
    EXPECT_EQ(b.ctx.conferences.LastRead[c.conference], c.lastRead);
    EXPECT_EQ(b.cur.Current, c.current);
    // All four conferences fit the window, so the row is 4 plus the position; R/W, three
    // characters long, is read from columns 33 to 35.
    EXPECT_EQ(b.Cols(4 + c.conference, 33, 32 + static_cast<int>(c.flagsShown.size())),
              c.flagsShown);
    EXPECT_EQ(SawStatus(b, "Obligatory"), c.obligatory);
    EXPECT_EQ(Saw(b, "Save changes"), c.changed);
  }
}

TEST(CommandLoopJoin, EnterOnNonMemberIsRefused) {
  BrowserWorld b(JoinBoard(), Plain());
  Remote(b, "\x1b[B\rQ");
  CommandLoop(b.browser);
  EXPECT_TRUE(SawStatus(b, "Non-member"));
  EXPECT_EQ(b.ctx.conferences.LastRead[1], kNotMember);
  EXPECT_EQ(b.cur.Current, 1);
}

TEST(CommandLoopJoin, NBeforeAnyKeyword) {
  BrowserWorld b(JoinBoard(), Plain());
  Remote(b, "NQ");
  CommandLoop(b.browser);
  EXPECT_TRUE(SawStatus(b, "No keyword"));
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_TRUE(b.cur.Keyword.empty());
}

// ---------------------------------------------------------------------------
// Information files.
// ---------------------------------------------------------------------------

TEST(CommandLoopInfo, MissingFileSaysSo) {
  BrowserWorld b(JoinBoard(), Plain());
  b.ctx.host.SetInfoDir("C:\\INFO");
  Remote(b, "IQ");
  CommandLoop(b.browser);
  EXPECT_TRUE(SawStatus(b, "Info n/a"));
}

TEST(CommandLoopInfo, FileOfTheConferenceNumberIsShownThenTheList) {
  std::vector<TestConference> v = JoinBoard();
  v[0].number = 7;  // position 0 holds conference 7
  BrowserWorld b(v, Plain());
  b.ctx.host.SetInfoDir("C:\\INFO");
  // The file name carries the conference number, 7, and not the list position, 0; a lookup by
  // position would miss this file and report Info n/a.
  b.w.files.Put("C:\\INFO\\BL7C0", "About conference seven\r\n");
  Remote(b, "I\rQ");  // Enter ends the page's wait
  CommandLoop(b.browser);
  EXPECT_TRUE(Saw(b, "About conference seven"));
  EXPECT_FALSE(SawStatus(b, "Info n/a"));
  EXPECT_EQ(b.screen().RowTrimmed(4).substr(0, 6), ">Alpha");
  ExpectMarkerOn(b, 4);
}

// ---------------------------------------------------------------------------
// Toggles and detail levels.
// ---------------------------------------------------------------------------

TEST(CommandLoopToggles, LUAndO) {
  const std::string rule9(9, static_cast<char>(196));
  {
    BrowserWorld b(SampleConferences(5), Plain());
    Remote(b, "LQ");
    CommandLoop(b.browser);
    EXPECT_TRUE(b.ctx.display.ShowLastMsg);
    EXPECT_EQ(b.Cols(4, 74, 78), "    5");  // conference 0's highest message
  }
  {
    BrowserWorld b(SampleConferences(5), Plain());
    Remote(b, "UQ");
    CommandLoop(b.browser);
    EXPECT_FALSE(b.ctx.display.ShowConfNumbers);
    EXPECT_EQ(b.Cols(3, 70, 78), rule9);
  }
  {
    BrowserWorld b(SampleConferences(5), Plain());
    Remote(b, "OQ");
    CommandLoop(b.browser);
    EXPECT_FALSE(b.ctx.display.ScrollAllowed);
    EXPECT_EQ(b.Cols(3, 57, 69), "[Scroll Lock]");
  }
}

struct LevelCase {
  const char* name;
  bool ansi;
  uint8_t level;
  uint8_t userColour;
  std::string keys;
  bool ansiAfter;
  uint8_t levelAfter;
  uint8_t current;
  size_t clears;   // ESC "[2J" in the whole run, the first screen's included
  int nameColour;  // foreground of the cursor row's name; -1 = not checked
};

TEST(CommandLoopLevels, DetailLevelColourRules) {
  // Key 1 turns colour off; 2 and 3 turn it on again from level 1 if the user's colour setting
  // allows. Going between 2 and 3 in colour repaints one row without a clear. In the 13 case the
  // first screen clears once, 1 twice and 3 once, which makes 4. A switch from or to level 1 also
  // drops a pending Esc [, so the B after it does nothing, while 2 at level 2 changes nothing and
  // the B still moves.
  const std::vector<LevelCase> cases = {
      {"OneTurnsColourOff", true, 2, 1, "1", false, 1, 0, 3, -1},
      {"ThreeAfterOneTurnsItBack", true, 2, 1, "13", true, 3, 0, 4, 14},
      {"TwoWithColourSettingOffStaysPlain", false, 1, 0, "2", false, 2, 0, 2, -1},
      {"TwoFromThreeRedrawsOnlyTheCursorRow", true, 3, 1, "2", true, 2, 0, 1, 13},
      {"ThreeFromTwoRedrawsOnlyTheCursorRow", true, 2, 1, "3", true, 3, 0, 1, 14},
      {"OneClearsAPendingPrefix", true, 2, 1, "\x1b[1B", false, 1, 0, 3, -1},
      {"TwoFromTwoKeepsAPendingPrefix", true, 2, 1, "\x1b[2B", true, 2, 1, 1, -1},
      {"TwoFromOneClearsAPendingPrefix", false, 1, 1, "\x1b[2B", true, 2, 0, 2, -1},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserOptions o;
    o.ansi = c.ansi;
    o.detailLevel = c.level;
    BrowserWorld b(SampleConferences(5), o);
    b.ctx.user.SetAnsiColour(c.userColour);
    Remote(b, c.keys + "Q");
    CommandLoop(b.browser);
    EXPECT_EQ(b.ctx.display.AnsiOn, c.ansiAfter);
    EXPECT_EQ(b.ctx.display.DetailLevel, c.levelAfter);
    EXPECT_EQ(b.cur.Current, c.current);
    const std::string sent = b.w.port.Sent();
    EXPECT_EQ(Count(sent, "\x1b[2J"), c.clears);
    if (c.nameColour >= 0) {
      EXPECT_EQ(b.screen().At(2, b.cur.CursorRow).attr & 0x0F, c.nameColour);
    }
    // If the clear sequence was not sent, find gives npos and substr throws, so the case fails
    // instead of passing on an empty text.
    if (!c.ansiAfter && c.levelAfter == 1) {
      // After the clear of "1": one colour reset, then no colour at all.
      const std::string after = sent.substr(sent.find("\x1b[2J\x1b[1;1H\x1b[0;37m"));
      EXPECT_EQ(Count(after, "\x1b[0m"), 0u);
      EXPECT_EQ(b.w.console.Attr() & 0x0F, 7);
    }
  }
}

// ---------------------------------------------------------------------------
// An empty list.
// ---------------------------------------------------------------------------

TEST(CommandLoopEmpty, KeysThatNeedAConferenceDoNothing) {
  BrowserWorld b({}, Plain());
  ASSERT_EQ(b.ctx.conferences.Last, kEmptyList);
  // Runs moves, space, Enter and the letter and digit commands over a list with no position to act
  // on. U and O come twice, so both toggles end as they began, and Q has to leave without a save
  // question.
  Remote(b, "\x1b[B\x1b[A\x1b[H\x1b[K \rIKNG23LRUOUO1Q");
  b.w.keyboard.TypeExtended(80, 2);
  b.w.keyboard.TypeExtended(79, 3);
  CommandLoop(b.browser);
  EXPECT_EQ(b.cur.Current, 0);
  EXPECT_EQ(b.cur.CursorRow, 4);
  EXPECT_NE(b.screen().RowText(2).find("Conference name"), std::string::npos);
  for (int r = 4; r <= 24; ++r) EXPECT_EQ(b.screen().RowTrimmed(r), "") << "row " << r;
  // U twice shows no counter box either: nothing is counted in an empty list.
  EXPECT_EQ(b.Cols(3, 70, 78), std::string(9, static_cast<char>(196)));
  for (const char* text : {"Save changes", "Keyword:", "Enter conference", "/255", "[Non-member]",
                           "[Obligatory]", "[Info n/a]", "[No keyword]"})
    EXPECT_FALSE(Saw(b, text)) << text;
}

}  // namespace
}  // namespace tovrix
