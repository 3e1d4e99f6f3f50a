/*
 * Pins the byte layout of the host configuration and user records, then checks that the sample
 * board holds the cases it promises. The layout tests write raw bytes at fixed offsets and read
 * them back through the accessors, so a moved offset, a wrong width or a swapped byte order shows
 * up. The board test starts from a finished board and uses the accessors, together with the
 * sample's own lists of display order, missing indexes and empty indexes, to look for the promised
 * cases.
 */
#include "visit/HostRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tools/board/SampleBoard.h"

namespace tovrix {
namespace {

TEST(HostRecordsLayout, ConferenceTablesSplitAfter75) {
  struct Case {
    int k, name, flags, order;
  };
  // A name takes 31 bytes, a length and up to 30 characters, so conference 75 is at 1225 + 75 * 31
  // = 3550. The flags begin right after the 76 names at 3581 and the order bytes 76 later; from
  // conference 76 on, a second block of 150 follows the same plan from 14125.
  const std::vector<Case> cases = {
      {0, 1225, 3581, 3657},     {1, 1256, 3582, 3658},
      {75, 3550, 3656, 3732},    {76, 14125, 18775, 18925},
      {77, 14156, 18776, 18926}, {225, 18744, 18924, 19074},  // the last byte the program uses
  };
  for (const Case& c : cases) {
    HostConfig h;
    h.raw[c.name] = 3;
    h.raw[c.name + 1] = 'A';
    h.raw[c.name + 2] = 'b';
    h.raw[c.name + 3] = 'C';
    h.raw[c.flags] = 0xC4;
    h.raw[c.order] = 0x42;
    EXPECT_EQ(h.ConfNameView(c.k), "AbC") << c.k;
    EXPECT_EQ(h.ConfFlags(c.k), 0xC4) << c.k;
    EXPECT_EQ(h.ConfOrder(c.k), 0x42) << c.k;
    // Nothing else of the tables sees those bytes.
    for (int j = 0; j < kConfCount; ++j) {
      if (j == c.k) continue;
      EXPECT_EQ(h.ConfNameView(j), "") << c.k << "/" << j;
      EXPECT_EQ(h.ConfFlags(j), 0) << c.k << "/" << j;
      EXPECT_EQ(h.ConfOrder(j), 0) << c.k << "/" << j;
    }
  }
}

TEST(HostRecordsLayout, ConfigurationFieldsAtTheirOffsets) {
  HostConfig h;
  // Words are stored low byte first: 0x1234 becomes 0x34, 0x12.
  auto word = [&](int at, uint16_t v) {
    h.raw[at] = static_cast<uint8_t>(v & 0xFF);
    h.raw[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto text = [&](int at, const std::string& s) {
    h.raw[at] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), h.raw.begin() + at + 1);
  };
  word(77, 3);
  // 65520 does not fit a signed 16-bit value, so this fails if the speed is read as one.
  word(79, 65520);
  h.raw[327] = 120;
  word(334, 0x1234);
  text(339, "C:\\BBS");
  text(400, "D:\\ALT");
  text(524, "C:\\BBS\\INFO");
  word(890, 7);
  word(1221, 0x2E8);
  h.raw[1223] = 5;
  EXPECT_EQ(h.ComPort(), 3);
  EXPECT_EQ(h.LineSpeed(), 65520);
  EXPECT_EQ(h.LastConference(), 120);
  EXPECT_EQ(h.InactivityTimeout(), 0x1234);
  EXPECT_EQ(h.HostDir(), "C:\\BBS");
  EXPECT_EQ(h.AltInfoDir(), "D:\\ALT");
  EXPECT_EQ(h.InfoDir(), "C:\\BBS\\INFO");
  EXPECT_EQ(h.NodeNumber(), 7);
  EXPECT_EQ(h.UartBase(), 0x2E8);
  EXPECT_EQ(h.UartIrq(), 5);
}

TEST(HostRecordsLayout, UserRecordFieldsAtTheirOffsets) {
  UserRecord u;
  u.raw[0] = 5;
  std::copy_n("SYSOP", 5, u.raw.begin() + 1);
  u.raw[263] = 43;
  u.raw[268] = 1;
  u.raw[273] = 2;
  u.raw[280] = 'E';
  // Three bytes per conference from 346: a last-read word and an access byte. Conference 225 is at
  // 346 + 675 = 1021.
  u.raw[346] = 0x34;  // conference 0
  u.raw[347] = 0x12;
  u.raw[348] = AccessOpen | AccessWrite;
  u.raw[1021] = 0xFF;  // conference 225 ends the record
  u.raw[1022] = 0xFF;
  u.raw[1023] = AccessOpen;
  EXPECT_EQ(u.UserName(), "SYSOP");
  EXPECT_EQ(u.ScreenLength(), 43);
  EXPECT_EQ(u.AnsiColour(), 1);
  EXPECT_EQ(u.HideConfNumbers(), 2);
  EXPECT_EQ(u.VariantLetter(), 'E');
  EXPECT_EQ(u.LastReadMsg(0), 0x1234);
  EXPECT_EQ(u.Access(0), AccessOpen | AccessWrite);
  EXPECT_EQ(u.LastReadMsg(225), kNotMember);
  EXPECT_EQ(u.Access(225), AccessOpen);
  EXPECT_EQ(u.LastReadMsg(1), 0);
}

// The sample board is what people try the program on and what other tests reuse:
// it must hold what it promises.
TEST(SampleBoardContent, CoversTheCasesItPromises) {
  const BoardBuilder b = MakeSampleBoard("C:\\BBS");
  auto IndexName = [](int c) {
    return "MINDEX." + std::string(c < 10 ? "0" : "") + std::to_string(c);
  };
  const HostConfig& h = b.host;
  EXPECT_EQ(h.HostDir(), "C:\\BBS");
  EXPECT_EQ(h.InfoDir(), "C:\\BBS\\INFO");
  EXPECT_EQ(h.AltInfoDir(), "C:\\BBS\\ALTINFO");
  EXPECT_EQ(h.ComPort(), 1);
  ASSERT_EQ(h.LastConference(), kSampleLastConference);

  // Positions 0..LastConference list the numbers 0..LastConference, each once.
  std::set<int> seen;
  for (int q = 0; q <= h.LastConference(); ++q) seen.insert(h.ConfOrder(q));
  EXPECT_EQ(seen.size(), static_cast<size_t>(h.LastConference()) + 1);
  // With n as the last conference, n + 1 different numbers whose largest is n can only be 0..n, as
  // the order is held in unsigned bytes.
  EXPECT_EQ(*seen.rbegin(), h.LastConference());

  const auto& order = SampleDisplayOrder();
  ASSERT_EQ(order.size(), 40u);
  // The display order has to differ from numeric order, so that following the positions and
  // sorting by number give different lists.
  EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
  std::set<int> combos;
  bool below = false, above = false;
  for (size_t q = 0; q < order.size(); ++q) {
    const uint8_t c = order[q];
    EXPECT_EQ(h.ConfOrder(static_cast<int>(q)), c);
    EXPECT_FALSE(h.ConfNameView(c).empty()) << int(c);
    // The mask drops other flag bits; five flags give 2^5 = 32 combinations, and each has to
    // occur.
    combos.insert(h.ConfFlags(c) &
                  (FlagMail | FlagPrivate | FlagAlias | FlagObligatory | FlagInfo));
    below |= c <= 75;
    above |= c > 75;
    const std::string index = IndexName(c);
    // An index listed as missing has no file, unlike an empty one, whose file is there with no
    // bytes.
    const bool missing = std::count(SampleMissingIndex().begin(), SampleMissingIndex().end(), c);
    EXPECT_EQ(b.files.count(index) == 0, missing) << index;
  }
  EXPECT_EQ(combos.size(), 32u);
  EXPECT_TRUE(below && above);
  for (uint8_t c : SampleEmptyIndex()) EXPECT_EQ(b.files.at(IndexName(c)), "");

  // Message numbers ascend and never use the not-loaded marker.
  for (const auto& [name, bytes] : b.files) {
    if (name.rfind("MINDEX.", 0) != 0) continue;
    EXPECT_EQ(bytes.size() % 2, 0u) << name;
    // Starting from 0 for each file also rules out message number 0.
    uint16_t prev = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      // The inner casts keep bytes from 0x80 up from being widened as negative numbers where char
      // is signed.
      const uint16_t m = static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                                               static_cast<uint8_t>(bytes[i + 1]) << 8);
      EXPECT_GT(m, prev) << name;
      EXPECT_NE(m, 0xFFFF) << name;
      prev = m;
    }
  }

  ASSERT_EQ(b.users.size(), 6u);
  EXPECT_EQ(b.users[0].UserName(), "SYSOP");
  std::set<int> lengths;
  bool colourOn = false, colourOff = false, readOnly = false, readWrite = false, nonMember = false;
  for (const UserRecord& u : b.users) {
    lengths.insert(u.ScreenLength());
    colourOn |= u.AnsiColour() != 0;
    colourOff |= u.AnsiColour() == 0;
    for (uint8_t c : order) {
      // Conferences closed to the user do not count, so nonMember means open but not joined.
      if (!(u.Access(c) & AccessOpen)) continue;
      readWrite |= (u.Access(c) & AccessWrite) != 0;
      readOnly |= (u.Access(c) & AccessWrite) == 0;
      nonMember |= u.LastReadMsg(c) == kNotMember;
    }
  }
  EXPECT_TRUE(lengths.count(24) && lengths.count(25) && lengths.count(43));
  EXPECT_TRUE(colourOn && colourOff && readOnly && readWrite && nonMember);
  EXPECT_EQ(b.users[1].VariantLetter(), 'E');

  for (const char* f :
       {"INFO/BL0C0.GR", "INFO/BL0C0", "ALTINFO/BL0C0.GRE", "ALTINFO/BL3C0.E", "TX.CFG"})
    EXPECT_EQ(b.files.count(f), 1u) << f;
}

}  // namespace
}  // namespace tovrix
