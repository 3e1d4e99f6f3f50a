/*
 * Checks which conferences a caller gets to see, in what order, and what the working arrays hold
 * for them afterwards. A test lays out the display order, index files and access rights in a fake
 * world, then runs BuildConfList, which fills ConfList and Last in the shared context.
 * LoadWorkingArrays comes after it in the tests that look at read positions. Two further tests
 * cover index file names and the accessors that go from a list position to a conference's name and
 * flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "tests/support/FakeWorld.h"

namespace tovrix {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  static constexpr const char* kHostDir = "C:\\BBS";

  // User 5 is an ordinary caller bound by access rights. Tests that want those rights ignored
  // switch to user 0.
  CatalogueTest() {
    ctx.host.SetHostDir(kHostDir);
    ctx.userNumber = 5;
  }

  // Display order by position; LastConference becomes the last position.
  void SetOrder(const std::vector<uint8_t>& order) {
    // The order needs at least one entry: with none, size() - 1 would be stored as 255 in the byte
    // below.
    for (size_t q = 0; q < order.size(); ++q) ctx.host.SetConfOrder(static_cast<int>(q), order[q]);
    ctx.host.SetLastConference(static_cast<uint8_t>(order.size() - 1));
  }
  // The bytes themselves do not matter to the listing, only that a file of this name exists.
  void PutIndex(unsigned c, const std::string& bytes = "\x01\x00") {
    w.files.Put(std::string(kHostDir) + "\\MINDEX." + ConfNumberText(c), bytes);
  }
  void Open(int c) { ctx.user.SetAccess(c, AccessOpen); }
  // Last is the index of the final entry, not a count, so one conference gives 0. An empty list
  // therefore needs the separate mark kEmptyList, which must be tested before the loop takes Last
  // as a bound.
  std::vector<uint8_t> Listed() const {
    std::vector<uint8_t> out;
    if (ctx.conferences.Last == kEmptyList) return out;
    for (int p = 0; p <= ctx.conferences.Last; ++p) out.push_back(ctx.conferences.ConfList[p]);
    return out;
  }

  // Must stay declared before ctx, which refers into it: members are initialised in the order of
  // declaration.
  FakeWorld w;
  Context& ctx = w.ctx;
};

TEST_F(CatalogueTest, ListsIndexedOpenConferencesInDisplayOrder) {
  struct Case {
    const char* what;
    uint16_t user;
    bool entry2Open;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"both open", 5, true, {2, 0}},
      {"entry 2 closed", 5, false, {0}},
      {"entry 2 closed, user 0 sees all", 0, false, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture lives through all the cases, so without this reset the access to conference 2
    // granted in the first case would still stand in the second.
    ctx.user = UserRecord{};
    SetOrder({2, 0, 1});
    PutIndex(0);
    PutIndex(2);
    Open(0);
    Open(1);  // open, but without an index file
    if (c.entry2Open) Open(2);
    ctx.userNumber = c.user;
    BuildConfList(ctx);
    EXPECT_EQ(Listed(), c.expected);
    EXPECT_EQ(ctx.conferences.Last, c.expected.size() - 1);
    // Listing only searches the directory; no index file is opened.
    EXPECT_EQ(w.files.openAttempts, 0);
    EXPECT_TRUE(w.files.opened.empty());
  }
}

TEST_F(CatalogueTest, EachConferenceProbesItsOwnIndexWhateverTheNumbersLength) {
  // 10 and 1 have no index but name the front of 100's, which comes before them.
  SetOrder({100, 10, 5, 225, 1, 0});
  for (unsigned c : {100u, 5u, 225u, 0u}) PutIndex(c);
  // User 0 needs no access rights, so the index files alone decide what is listed.
  ctx.userNumber = 0;
  BuildConfList(ctx);
  EXPECT_EQ(Listed(), (std::vector<uint8_t>{100, 5, 225, 0}));
}

TEST_F(CatalogueTest, EmptyIndexFileStillLists) {
  SetOrder({0, 1});
  // A file of zero length still counts as an index. Conference 0 is open but has no file, so only
  // 1 remains.
  PutIndex(1, "");
  Open(0);
  Open(1);
  BuildConfList(ctx);
  EXPECT_EQ(Listed(), std::vector<uint8_t>{1});
}

TEST_F(CatalogueTest, NothingQualifiesLeavesListEmpty) {
  SetOrder({0, 1, 2});
  PutIndex(1);  // present but closed to the caller
  Open(0);      // open but without an index file
  // A leftover value, so that the test fails if BuildConfList leaves Last alone when nothing
  // qualifies.
  ctx.conferences.Last = 7;
  BuildConfList(ctx);
  EXPECT_EQ(ctx.conferences.Last, kEmptyList);
}

TEST_F(CatalogueTest, IndexFileNames) {
  // Numbers are padded to two digits and never shortened: 7 gives MINDEX.07 and 120 gives
  // MINDEX.120. Naming sets no upper limit of its own, so numbers beyond the conference tables are
  // formatted as well.
  const std::vector<std::pair<unsigned, std::string>> cases = {
      {0, "00"},    {7, "07"},    {9, "09"},    {10, "10"},     {42, "42"},      {99, "99"},
      {120, "120"}, {225, "225"}, {999, "999"}, {1000, "1000"}, {65535, "65535"}};
  for (const auto& [c, text] : cases) {
    EXPECT_EQ(ConfNumberText(c), text);
    EXPECT_EQ(MessageIndexPath(ctx, c), std::string(kHostDir) + "\\MINDEX." + text);
  }
}

TEST_F(CatalogueTest, ConferenceAboveLastConferenceStartsAsLoadedMemberWithNothingRead) {
  SetOrder({0, 9});  // LastConference 1, yet position 1 lists conference 9
  PutIndex(0);
  PutIndex(9);
  Open(0);
  Open(9);
  // Conference 9 has a stored position of 33, yet is expected to start at 0. Conferences 0 and 1
  // lie within LastConference and take theirs from the user record, although 1 is not in the list.
  ctx.user.SetLastReadMsg(0, 17);
  ctx.user.SetLastReadMsg(1, 4);
  ctx.user.SetLastReadMsg(9, 33);
  BuildConfList(ctx);
  LoadWorkingArrays(ctx);
  EXPECT_EQ(Listed(), (std::vector<uint8_t>{0, 9}));
  EXPECT_EQ(ctx.conferences.LastRead[0], 17);
  EXPECT_EQ(ctx.conferences.LastRead[1], 4);
  EXPECT_EQ(ctx.conferences.HighMsg[0], kNotLoaded);
  EXPECT_EQ(ctx.conferences.HighMsg[1], kNotLoaded);
  EXPECT_EQ(ctx.conferences.LastRead[9], 0);
  EXPECT_EQ(ctx.conferences.HighMsg[9], 0);
}

TEST_F(CatalogueTest, LastConferenceAbove225ActsAs225) {
  for (int q = 0; q < kConfCount; ++q) {
    ctx.host.SetConfOrder(q, static_cast<uint8_t>(q));
    PutIndex(q);
    Open(q);
    // One more than the number, so each conference has its own value and none has 0: conference
    // 225 must come back with 226.
    ctx.user.SetLastReadMsg(q, static_cast<uint16_t>(q + 1));
  }
  // The byte just past the order table would name conference 7 once more if read.
  ctx.host.raw[HostConfig::OrderOffset(225) + 1] = 7;
  // Well past the tables' last index, 225, so both the listing and the loading have to stop at the
  // limit and not at this value.
  ctx.host.SetLastConference(240);
  EXPECT_EQ(LastConferenceIndex(ctx), 225);
  BuildConfList(ctx);
  EXPECT_EQ(ctx.conferences.Last, 225);
  EXPECT_EQ(ctx.conferences.ConfList[225], 225);
  LoadWorkingArrays(ctx);
  EXPECT_EQ(ctx.conferences.LastRead[225], 226);
  EXPECT_EQ(ctx.conferences.HighMsg[225], kNotLoaded);
}

TEST_F(CatalogueTest, OrderEntryPastTheTablesIsNotListed) {
  SetOrder({230, 1});
  // With an index file present and user 0 asking, nothing but the number itself, above 225, can
  // keep conference 230 out.
  PutIndex(230);
  PutIndex(1);
  Open(1);
  ctx.userNumber = 0;  // would see everything that has an index file
  BuildConfList(ctx);
  EXPECT_EQ(Listed(), std::vector<uint8_t>{1});
}

TEST_F(CatalogueTest, AccessorsByPosition) {
  ctx.host.SetConfName(75, "Seventy-five");
  ctx.host.SetConfFlags(75, FlagObligatory | FlagMail);
  ctx.host.SetConfName(76, "Seventy-six");
  ctx.host.SetConfFlags(76, FlagInfo);
  // Written straight into the list, so BuildConfList does not filter out the illegal numbers 226
  // and 255 and the accessors must cope with them.
  ctx.conferences.ConfList[0] = 75;
  ctx.conferences.ConfList[1] = 76;
  ctx.conferences.ConfList[2] = 226;
  ctx.conferences.ConfList[3] = 255;
  struct Case {
    uint8_t position;
    uint8_t conf;
    std::string name;
    uint8_t flags;
    bool notObligatory;
  };
  const std::vector<Case> cases = {
      {0, 75, "Seventy-five", FlagObligatory | FlagMail, false},
      {1, 76, "Seventy-six", FlagInfo, true},
      {2, 226, "Illegal conference number!", 0, false},
      {3, 255, "Illegal conference number!", 0, false},
      // Positions past the list's room hold no conference at all.
      {240, 255, "Illegal conference number!", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(ConfAt(ctx, c.position), c.conf);
    EXPECT_EQ(ConfNameAt(ctx, c.position), c.name);
    EXPECT_EQ(ConfFlagsAt(ctx, c.position), c.flags);
    // An illegal conference has no flags, yet it is not reported as "not obligatory" either, so
    // this answer cannot come from the flags alone.
    EXPECT_EQ(NotObligatoryAt(ctx, c.position), c.notObligatory);
  }
}

}  // namespace
}  // namespace tovrix
