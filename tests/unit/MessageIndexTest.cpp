/*
 * Checks how a conference's lowest and highest message numbers are taken from its index file, a
 * plain row of 16-bit little-endian words. LowMsgAt reads the first word anew on each call, while
 * LoadHighMsg stores the last one in HighMsg and reads again only while that slot holds
 * kNotLoaded. Tests that need a fresh read therefore reset the slot first. Files, clock and screen
 * belong to FakeWorld, so waits pass in simulated time.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "tests/support/FakeWorld.h"
#include "visit/ProgramEnd.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

// Low byte first: 300 is 0x012C and becomes the bytes 2C 01.
std::string Words(const std::vector<uint16_t>& words) {
  std::string out;
  for (uint16_t v : words) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  return out;
}

// Conference 7 at list position 3, its highest number not loaded yet.
class MessageIndexTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "C:\\BBS\\MINDEX.07";
  // The functions take this list position, but HighMsg and the file extension go by the conference
  // number, 7. Keeping the two different exposes code that mixes them up.
  static constexpr uint8_t kPos = 3;

  MessageIndexTest() {
    ctx.host.SetHostDir("C:\\BBS");
    ctx.host.SetLastConference(10);
    ctx.line.LocalMode = true;
    ctx.conferences.ConfList[kPos] = 7;
    ctx.conferences.HighMsg.fill(kNotLoaded);
  }

  FakeWorld w;
  // Must stay below w, because members are initialised in declaration order and this reference
  // binds into it.
  Context& ctx = w.ctx;
};

TEST_F(MessageIndexTest, LowestAndHighest) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    uint16_t low, high;
  };
  // The odd-length file holds 01 00 02 03 04: its first two bytes give 1 and its last two give
  // 0x0403, across a word boundary. Its length is passed explicitly because the zero byte would
  // otherwise end the string.
  const std::vector<Case> cases = {
      {"three words", Words({15, 16, 20}), 15, 20},
      {"one word", Words({300}), 300, 300},
      {"empty file", std::string(), 0, 0},
      {"one byte is the low half of a word", std::string("\x07"), 7, 7},
      {"odd length: the last two bytes", std::string("\x01\x00\x02\x03\x04", 5), 1, 0x0403},
      {"vanished since start-up", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.files.Remove(kPath);
    if (c.file) w.files.Put(kPath, *c.file);
    // Without this reset the value cached by the previous case would be returned and the new file
    // never read.
    ctx.conferences.HighMsg[7] = kNotLoaded;
    const uint64_t before = w.clock.nowMs;
    EXPECT_EQ(LowMsgAt(ctx, kPos), c.low);
    LoadHighMsg(ctx, kPos);
    EXPECT_EQ(ctx.conferences.HighMsg[7], c.high);
    // No retry, no message, nothing left open.
    EXPECT_EQ(w.clock.nowMs, before);
    EXPECT_EQ(w.screen().RowTrimmed(1), "");
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }
}

TEST_F(MessageIndexTest, HighestIsCachedUnlessItReadsAsNotLoaded) {
  struct Case {
    const char* what;
    std::string file;
    uint16_t high;
    size_t opensForTwoRequests;
  };
  // 0 is a valid cached value, so an empty file is opened once. A last word of 0xFFFF can't be
  // told from the not-loaded mark, so each request opens the file again.
  const std::vector<Case> cases = {
      {"empty file, cached", std::string(), 0, 1},
      {"words, cached", Words({4, 9}), 9, 1},
      {"last word 0xFFFF is read again", Words({3, 0xFFFF}), 0xFFFF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.files.opened.clear();
    w.files.Put(kPath, c.file);
    ctx.conferences.HighMsg[7] = kNotLoaded;
    LoadHighMsg(ctx, kPos);
    LoadHighMsg(ctx, kPos);
    EXPECT_EQ(ctx.conferences.HighMsg[7], c.high);
    EXPECT_EQ(w.files.opened.size(), c.opensForTwoRequests);
  }
}

TEST_F(MessageIndexTest, LowestIsReadAfreshEveryTime) {
  w.files.Put(kPath, Words({15, 20}));
  EXPECT_EQ(LowMsgAt(ctx, kPos), 15);
  w.files.Put(kPath, Words({16, 20}));
  EXPECT_EQ(LowMsgAt(ctx, kPos), 16);
}

TEST_F(MessageIndexTest, VanishedFileIsCachedAsEmpty) {
  LoadHighMsg(ctx, kPos);
  EXPECT_EQ(ctx.conferences.HighMsg[7], 0);
  // The missing file is noticed by the search beforehand, so no open is even attempted.
  EXPECT_EQ(w.files.openAttempts, 0);
  w.files.Put(kPath, Words({5}));
  LoadHighMsg(ctx, kPos);
  EXPECT_EQ(ctx.conferences.HighMsg[7], 0);
}

// An index too large for the program: never a fatal end, but a conference whose
// highest and lowest messages read as 0, as for an index that has gone.
TEST_F(MessageIndexTest, FileTooLargeCountsAsEmpty) {
  struct Case {
    const char* what;
    bool grewAfterTheSearch;
    uint64_t size;
  };
  // 4 GiB is 2^32 and 16 GiB is 2^34; cut to 32 bits, both sizes would read as 0.
  const uint64_t gib = 1ull << 30;
  const std::vector<Case> cases = {
      {"4 GiB when searched", false, 4 * gib},
      {"just past the limit when searched", false, uint64_t{kMaxFileSize} + 1},
      {"grown to 4 GiB after the search", true, 4 * gib},
      {"grown to 16 GiB after the search", true, 16 * gib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld fresh;
    Context& x = fresh.ctx;
    x.host = ctx.host;
    x.line.LocalMode = true;
    x.conferences = ctx.conferences;
    if (c.grewAfterTheSearch) {
      fresh.files.Put(kPath, Words({3, 4, 9}));
      // Runs between the search, which saw six bytes, and the open, which then meets the huge
      // file.
      fresh.files.beforeOpen = [&](const std::string&) {
        fresh.files.PutVirtual(kPath, c.size, "\x01");
      };
    } else {
      fresh.files.PutVirtual(kPath, c.size, "\x01");
    }
    const std::optional<int> end = testing::ExitCodeOf([&] { LoadHighMsg(x, kPos); });
    EXPECT_FALSE(end) << "ended with " << end.value_or(0);
    EXPECT_EQ(x.conferences.HighMsg[7], 0);
    // The file stays huge but the hook is gone, so LowMsgAt meets the size already at its search.
    fresh.files.beforeOpen = nullptr;
    EXPECT_EQ(LowMsgAt(x, kPos), 0);
    EXPECT_EQ(fresh.files.OpenHandles(), 0);
  }
}

TEST_F(MessageIndexTest, FileHeldByAnotherNodeIsWaitedFor) {
  w.files.Put(kPath, Words({1, 2, 44}));
  w.files.HoldFor(kPath, 2500);
  const uint64_t before = w.clock.nowMs;
  LoadHighMsg(ctx, kPos);
  EXPECT_EQ(ctx.conferences.HighMsg[7], 44);
  // At least, not exactly: a retry may come somewhat after the file is released.
  EXPECT_GE(w.clock.nowMs - before, 2500u);
  EXPECT_EQ(w.screen().RowTrimmed(1), "");
}

TEST_F(MessageIndexTest, ReadErrorIsFatal) {
  w.files.Put(kPath, Words({1, 2}));
  w.files.readErrno = EIO;
  try {
    LoadHighMsg(ctx, kPos);
    FAIL() << "expected the program to end";
  } catch (const ProgramExit& e) {
    // The error number itself becomes the exit code.
    EXPECT_EQ(e.code, EIO);
  }
}

}  // namespace
}  // namespace tovrix
