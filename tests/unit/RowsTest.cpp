/*
 * Draws single rows of the conference list on a BrowserWorld and checks them as screen cells, read
 * back by column, and as the exact bytes sent. A test describes its conferences, builds the world
 * from them and then draws through its ctx, where display settings can change between two draws. A
 * row has the marker in column 1, the name in 2-32, the flags in 33-67 and the message numbers
 * from 68 on. The list position and the screen row are separate arguments throughout. TakeSent
 * hands over what has gathered since the last call, so a byte check empties it before drawing.
 */
#include <gtest/gtest.h>

#include "browser/Rows.h"
#include "hostdata/Catalogue.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"
#include "tests/support/BrowserFixture.h"

namespace tovrix {
namespace {

// Draws the row of position p on screen row `row`.
void DrawAt(BrowserWorld& b, uint8_t p, int row, bool withCursor) {
  // DrawRow writes from where the cursor stands, so the cursor has to be put at the start of the
  // row first.
  MoveTo(b.ctx, 1, static_cast<uint8_t>(row));
  DrawRow(b.ctx, p, static_cast<uint8_t>(row), withCursor ? Marker::Cursor : Marker::None);
}

// What a field of width shows of text: cut or padded, the last column blank.
std::string Field(const std::string& text, size_t width) {
  // One column less than the width is kept, then blanks fill up to the width: a 32-character name
  // in a field of 31 keeps 30 characters and one blank.
  std::string out = text.substr(0, width - 1);
  out.resize(width, ' ');
  return out;
}

TEST(RowsFields, NamesAreCutOrPaddedAndTheLastColumnStaysBlank) {
  struct Case {
    std::string name;
    std::string want;  // columns 2-32
  };
  // The longest name that shows whole.
  const std::string thirty(30, 'N');
  const std::vector<Case> cases = {
      {"", std::string(31, ' ')},
      {"abc", "abc" + std::string(28, ' ')},
      {"    0", "    0" + std::string(26, ' ')},
      {thirty, thirty + " "},
      {thirty + "XY", thirty + " "},
  };
  std::vector<TestConference> confs;
  for (const Case& c : cases) {
    TestConference t;
    t.name = c.name;
    confs.push_back(t);
  }
  BrowserWorld b(confs);
  for (size_t i = 0; i < cases.size(); ++i) {
    DrawAt(b, static_cast<uint8_t>(i), 4 + static_cast<int>(i), false);
    EXPECT_EQ(b.Cols(4 + static_cast<int>(i), 2, 32), cases[i].want) << '"' << cases[i].name << '"';
  }
}

TEST(RowsFields, AppendFlagJoinsWithCommas) {
  FlagText t;
  t.Append("R/W");
  EXPECT_EQ(t.View(), "R/W");
  t.Append("Mail");
  t.Append("Alias");
  EXPECT_EQ(t.View(), "R/W, Mail, Alias");
  // Every flag at once still fits whole.
  FlagText all;
  // The six words and five separators make 53 characters, more than the 34 a row can show. The
  // text itself therefore holds everything, and the cut belongs to the drawing of the field.
  for (const char* w : {"Read only", "Mail", "Private", "UserInfo", "Alias", "Obligatory"})
    all.Append(w);
  EXPECT_EQ(all.View(), "Read only, Mail, Private, UserInfo, Alias, Obligatory");
}

TEST(RowsPositions, StepWithinTheListWithoutWrapping) {
  BrowserWorld b(SampleConferences(6));
  // Last is the highest position, not the count: six conferences give 5.
  ASSERT_EQ(b.ctx.conferences.Last, 5);
  EXPECT_EQ(NextPos(b.ctx, 4), 5);
  EXPECT_EQ(NextPos(b.ctx, 5), 5);
  EXPECT_EQ(PrevPos(3), 2);
  // Positions are unsigned bytes, so a plain 0 - 1 would come out as 255.
  EXPECT_EQ(PrevPos(0), 0);
  b.ctx.conferences.Last = kEmptyList;
  EXPECT_EQ(NextPos(b.ctx, 0), 0);  // an empty list has nothing to step to
}

TEST(RowsLayout, FlagWordsInOrderForEveryCombination) {
  struct Case {
    uint8_t flags;
    bool write;
    bool member;
    std::string want;
  };
  const uint8_t all = FlagMail | FlagPrivate | FlagInfo | FlagAlias | FlagObligatory;
  // The info word depends on a second flag: UserInfo alone, FileInfo together with FlagPrivate.
  // For a non-member one word replaces them all. With every flag set, "Read only" ends its 34
  // characters just after FileInfo, while the shorter "R/W" leaves room for ", Alia".
  const std::vector<Case> cases = {
      {0, true, true, "R/W"},
      {0, false, true, "Read only"},
      {FlagMail, true, true, "R/W, Mail"},
      {FlagPrivate, true, true, "R/W, Private"},
      {FlagInfo, true, true, "R/W, UserInfo"},
      {FlagInfo | FlagPrivate, true, true, "R/W, Private, FileInfo"},
      {FlagAlias, false, true, "Read only, Alias"},
      {FlagObligatory, true, true, "R/W, Obligatory"},
      {FlagMail | FlagAlias | FlagObligatory, true, true, "R/W, Mail, Alias, Obligatory"},
      {0x01 | 0x02 | 0x20, true, true, "R/W"},  // bits without a word
      // 34 characters: the field is full, Alias and Obligatory fall off.
      {static_cast<uint8_t>(all), false, true, "Read only, Mail, Private, FileInfo"},
      {static_cast<uint8_t>(all), true, true, "R/W, Mail, Private, FileInfo, Alia"},
      {static_cast<uint8_t>(all), true, false, "Non-member"},
  };
  std::vector<TestConference> confs;
  for (const Case& c : cases) {
    TestConference t;
    t.name = "Flags";
    t.flags = c.flags;
    t.write = c.write;
    t.member = c.member;
    confs.push_back(t);
  }
  BrowserWorld b(confs);
  for (size_t i = 0; i < cases.size(); ++i) {
    DrawAt(b, static_cast<uint8_t>(i), 4 + static_cast<int>(i), false);
    EXPECT_EQ(b.Cols(4 + static_cast<int>(i), 33, 67), Field(cases[i].want, 35)) << "case " << i;
  }
}

TEST(RowsLayout, ColumnsOfMemberAndNonMemberRows) {
  std::vector<TestConference> confs(4);
  confs[0].name = std::string(30, 'A');  // fills columns 2-31
  confs[0].lastRead = 0;
  confs[1].name = "Short";
  confs[1].member = false;
  confs[1].messages = {3, 1234};
  confs[2].name = "Busy";
  // Five digits fill the whole last-read field, 68-72, right up to the slash in column 73.
  confs[2].lastRead = 65534;
  confs[2].messages = {1, 40000};
  confs[3].name = "Empty";
  confs[3].lastRead = 12;
  // No messages at all: the highest number shows as 0.
  confs[3].messages = {};
  BrowserWorld b(confs, BrowserOptions{.showConfNumbers = false});

  DrawAt(b, 0, 4, false);
  const std::string r0 = b.Row(4);
  EXPECT_EQ(r0.substr(0, 1), " ");
  EXPECT_EQ(r0.substr(1, 30), std::string(30, 'A'));
  EXPECT_EQ(r0.substr(31, 1), " ");
  // Thirteen columns: five for the last message read, the slash, five for the highest message and
  // two blanks. With the highest message switched off, "Off" stands at the left of its five.
  EXPECT_EQ(b.Cols(4, 68, 80), "    0/Off    ");
  // The row ends with a carriage return, so the cursor is back in column 1 of the same row and not
  // behind the text.
  EXPECT_EQ(b.screen().CursorX(), 1);
  EXPECT_EQ(b.screen().CursorY(), 4);

  b.ctx.display.ShowLastMsg = true;
  DrawAt(b, 1, 5, true);
  EXPECT_EQ(b.Cols(5, 1, 32), ">Short" + std::string(26, ' '));
  EXPECT_EQ(b.Cols(5, 33, 67), Field("Non-member", 35));
  // A non-member has no last-read number and gets a dash, but the highest message is still shown.
  EXPECT_EQ(b.Cols(5, 68, 80), "  -  / 1234  ");
  DrawAt(b, 2, 6, false);
  EXPECT_EQ(b.Cols(6, 68, 80), "65534/40000  ");
  DrawAt(b, 3, 7, false);
  EXPECT_EQ(b.Cols(7, 68, 80), "   12/    0  ");
}

TEST(RowsLayout, LastColumnsAreClearedOverOldText) {
  BrowserWorld b(SampleConferences(1));
  MoveTo(b.ctx, 1, 4);
  Out(b.ctx, std::string(80, '#'));
  DrawAt(b, 0, 4, false);
  // With "Off" the text ends in column 76, so these four columns lose their old characters only
  // through the erase to the end of the line.
  EXPECT_EQ(b.Cols(4, 77, 80), "    ");
}

TEST(RowsLayout, IllegalConferenceNumberShowsAsNonMember) {
  BrowserWorld b(SampleConferences(2), BrowserOptions{.showLastMsg = true});
  // ConfList turns a position into a conference number. The position stays inside the list while
  // its number belongs to neither of the two conferences.
  b.ctx.conferences.ConfList[1] = 240;
  DrawAt(b, 1, 5, false);
  EXPECT_EQ(b.Cols(5, 2, 32), Field("Illegal conference number!", 31));
  EXPECT_EQ(b.Cols(5, 33, 67), Field("Non-member", 35));
  EXPECT_EQ(b.Cols(5, 68, 78), "  -  /    0");
}

TEST(RowsHighMsg, IndexFileReadOnlyWhenShownAndOnlyOnce) {
  BrowserWorld b(SampleConferences(3));
  // Files opened while the world was built are in this count, so the checks below compare against
  // it and not against zero.
  const size_t before = b.w.files.opened.size();
  DrawAt(b, 1, 4, false);
  EXPECT_EQ(b.w.files.opened.size(), before) << "column off: no index file read";
  b.ctx.display.ShowLastMsg = true;
  DrawAt(b, 1, 4, false);
  EXPECT_EQ(b.Cols(4, 74, 78), "   15");
  EXPECT_EQ(b.w.files.opened.size(), before + 1);
  // The same row with another marker is what a cursor step draws, and it must not cost another
  // file read.
  DrawAt(b, 1, 4, true);
  EXPECT_EQ(b.w.files.opened.size(), before + 1) << "cached after the first read";
}

TEST(RowsColour, ByMembershipCursorAndDetailLevel) {
  struct Case {
    uint8_t level;
    bool member;
    bool cursor;
    uint8_t want;
  };
  const ColourSettings d;
  // Only detail level 3 gives the cursor row colours of its own; at 1 and 2 the row keeps the
  // colour of its membership even under the cursor.
  const std::vector<Case> cases = {
      {3, true, true, d.CursorMember}, {3, false, true, d.CursorNonMember},
      {3, true, false, d.Member},      {3, false, false, d.NonMember},
      {2, true, true, d.Member},       {2, false, true, d.NonMember},
      {1, true, true, d.Member},       {2, false, false, d.NonMember},
  };
  std::vector<TestConference> confs(2);
  confs[1].member = false;
  BrowserWorld b(confs);
  for (const Case& c : cases) {
    b.ctx.display.DetailLevel = c.level;
    // Position 0 was left a member and position 1 made a non-member above.
    const uint8_t p = c.member ? 0 : 1;
    EXPECT_EQ(RowColour(b.ctx, p, c.cursor ? Marker::Cursor : Marker::None), c.want)
        << "level " << int(c.level) << " member " << c.member << " cursor " << c.cursor;
    // The drawn row carries the colour; the marker keeps CURSOR.
    DrawAt(b, p, 10, c.cursor);
    // The low four bits are the foreground colour. Column 2 lies in the name and column 40 in the
    // flags, so a colour that changed between the fields would show.
    EXPECT_EQ(b.screen().At(2, 10).attr & 0x0F, c.want);
    EXPECT_EQ(b.screen().At(40, 10).attr & 0x0F, c.want);
    if (c.cursor) {
      EXPECT_EQ(b.screen().At(1, 10).attr & 0x0F, d.Cursor);
    }
  }
}

TEST(RowsBytes, OneRowSendsExactlyItsFieldsAndTwoColourSelections) {
  std::vector<TestConference> confs(8);
  confs[7].name = "Seventh";
  confs[7].lastRead = 42;
  BrowserWorld b(confs, BrowserOptions{.detailLevel = 3});
  MoveTo(b.ctx, 1, 9);
  // Throws away the bytes of the setup and the move, so the next call returns the row alone.
  b.TakeSent();

  DrawRow(b.ctx, 7, 9, Marker::None);
  const std::string name = Field("Seventh", 31);
  const std::string flags = Field("R/W", 35);
  // The number goes out with a blank behind it; the backspace steps onto that blank and the slash
  // replaces it in column 73.
  const std::string plainRow = " " + name + flags + "   42 " + "\b/" + "Off" + "\x1b[K" + "\r";
  EXPECT_EQ(b.TakeSent(), "\x1b[0m\x1b[1;35m" + plainRow + "\x1b[0m\x1b[1;37m");

  DrawRow(b.ctx, 7, 9, Marker::Cursor);
  // Under the cursor the position counter is written first, then the cursor returns to row 9 for
  // the marker in its own colour and the rest of the row in another. The last selection leaves the
  // cursor colour set, as in the plain row.
  EXPECT_EQ(b.TakeSent(),
            "\x1b[3;71H\x1b[0m\x1b[0;32m007\x1b[9;1H\x1b[0m\x1b[1;37m>"  // position, back
            "\x1b[0m\x1b[1;33m" +
                name + flags + "   42 \b/Off\x1b[K\r" + "\x1b[0m\x1b[1;37m");
  EXPECT_EQ(b.Cols(3, 71, 73), "007");
  EXPECT_EQ(b.screen().CursorY(), 9);

  // Without ANSI the colour selections go, but the erase to the end of the line is still sent. The
  // counter is switched off too, so no positioning is expected either.
  b.ctx.display.AnsiOn = false;
  b.ctx.display.ShowConfNumbers = false;
  DrawRow(b.ctx, 7, 9, Marker::Cursor);
  EXPECT_EQ(b.TakeSent(), ">" + name + flags + "   42 \b/Off\x1b[K\r");
}

TEST(RowsShowPosition, ThreeDigitsInTheCounterBoxAndBack) {
  BrowserWorld b(SampleConferences(3));
  struct Case {
    uint8_t p;
    const char* want;
  };
  for (const Case& c : {Case{5, "005"}, Case{42, "042"}, Case{213, "213"}, Case{0, "000"}}) {
    // Starts away from column 1, so that the check for column 1 below shows a real move.
    MoveTo(b.ctx, 12, 17);
    ShowPosition(b.ctx, c.p, Show::IfOn, 17);
    EXPECT_EQ(b.Cols(3, 71, 73), c.want);
    EXPECT_EQ(b.screen().At(71, 3).attr & 0x0F, 2);
    EXPECT_EQ(b.screen().CursorX(), 1) << "back to column 1 of the noted row";
    EXPECT_EQ(b.screen().CursorY(), 17);
    EXPECT_EQ(b.screen().Attr() & 0x0F, b.ctx.colours.Cursor);
  }
  b.ctx.display.ShowConfNumbers = false;
  b.TakeSent();
  // IfOn obeys the setting and sends nothing at all, not even a cursor move; Always draws the
  // counter in spite of it.
  ShowPosition(b.ctx, 9, Show::IfOn, 17);
  EXPECT_EQ(b.TakeSent(), "");
  ShowPosition(b.ctx, 9, Show::Always, 17);
  EXPECT_EQ(b.Cols(3, 71, 73), "009");
}

}  // namespace
}  // namespace tovrix
