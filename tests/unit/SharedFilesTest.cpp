/*
 * Checks how shared data files are opened, read, written and measured, including while another
 * holder has them locked. A test puts file contents, and often a hold or a fault, into a fake
 * world, makes the call through that world's context, and then reads back the open attempts, the
 * recorded pauses, the screen and the bytes sent to the caller. Calls expected to end the program
 * run inside ExitCodeOf: an empty result means the call returned, a number is the exit code. One
 * fixture works over an open remote port and concentrates on retries and messages; the other runs
 * locally and concentrates on where records land and which number comes back.
 */
#include "hostdata/SharedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeWorld.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/Count.h"

namespace tovrix {
namespace {

using testing::Count;

using testing::ExitCodeOf;

// Rows count from 1 to 25, and each is searched on its own, so text that wraps onto a second row
// is not found.
bool ScreenHas(const FakeWorld& w, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (w.screen().RowText(row).find(text) != std::string::npos) return true;
  return false;
}

std::string Bytes(size_t n, char fill) { return std::string(n, fill); }

// Remote mode with an open port: every file message reaches the caller too, so the
// caller's stream shows all of them even after the screen was cleared.
class SharedFilesRemote : public ::testing::Test {
 protected:
  void SetUp() override { w.GoRemote(); }
  FakeWorld w;
  // An alias for the context inside w, not a copy. Members initialise in declaration order, so w
  // has to stay above it.
  Context& ctx = w.ctx;
  const std::string path = "C:\\BBS\\USERS.DAT";
};

// Attempts fall at 0, 1000, 2000 ms and so on. A file held for 2500 ms refuses the first three and
// opens on the fourth, at 3000 ms. A hold of 19000 ms is already over at exactly 19000 ms, so
// attempt 20 succeeds. The message count is the attempts divided by ten, rounded down: 12 attempts
// give 1, 70 give 7.
TEST_F(SharedFilesRemote, ContendedOpenRetriesOnceASecondAndWarnsEveryTenth) {
  struct Case {
    uint64_t heldMs;
    int attempts;
    size_t messages;
  };
  const std::vector<Case> cases = {
      {0, 1, 0},     {2500, 4, 0},  // free after the third wait
      {8500, 10, 1},                // opens at the tenth attempt, which still shows the line
      {9500, 11, 1}, {10500, 12, 1}, {19000, 20, 2}, {68500, 70, 7},  // the last attempt succeeds
  };
  for (const Case& c : cases) {
    FakeWorld world;
    world.GoRemote();
    world.files.Put(path, Bytes(2048, 'u'));
    if (c.heldMs) world.files.HoldFor(path, c.heldMs);
    std::vector<uint8_t> buf(1024);
    const auto end =
        ExitCodeOf([&] { EXPECT_EQ(ReadRecord(world.ctx, path, 1, 1024, buf.data()), 1); });
    // Tests that the optional is empty, meaning the read returned. An exit with code 0 would still
    // hold a value and fail here.
    EXPECT_FALSE(end) << c.heldMs;
    EXPECT_EQ(world.files.openAttempts, c.attempts) << c.heldMs;
    // A successful attempt is not followed by a pause, so there is one pause fewer than attempts,
    // each of 1000 ms.
    EXPECT_EQ(world.clock.pauses, std::vector<unsigned>(c.attempts - 1, 1000)) << c.heldMs;
    const std::string sent = world.port.Sent();
    EXPECT_EQ(Count(sent, "Sharing violation on C:\\BBS\\USERS.DAT\r\n"), c.messages) << c.heldMs;
    EXPECT_EQ(world.files.OpenHandles(), 0);
  }
}

TEST_F(SharedFilesRemote, GivesUpAfterSeventyAttemptsWithAClearedScreen) {
  w.files.Put(path, Bytes(2048, 'u'));
  w.files.HoldForever(path);
  std::vector<uint8_t> buf(1024);
  const auto end = ExitCodeOf([&] { ReadRecord(ctx, path, 1, 1024, buf.data()); });
  ASSERT_EQ(end, 0);
  EXPECT_EQ(w.files.openAttempts, 70);
  // Here the last attempt fails as well and is still followed by its pause, so the pauses equal
  // the attempts instead of being one fewer.
  EXPECT_EQ(w.clock.pauses.size(), 70u);
  const std::string sent = w.port.Sent();
  EXPECT_EQ(Count(sent, "Sharing violation on C:\\BBS\\USERS.DAT\r\n"), 7u);
  const size_t clear = sent.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  // The cursor-home sequence is six bytes long, so adding 6 requires the final message to start
  // directly behind the home that follows the clear, with nothing sent in between.
  EXPECT_EQ(sent.find("Could not open C:\\BBS\\USERS.DAT\r\n"), sent.find("\x1b[1;1H", clear) + 6);
  EXPECT_EQ(w.screen().RowTrimmed(1), "Could not open C:\\BBS\\USERS.DAT");
  EXPECT_EQ(w.port.calls.back(), "Close");
  EXPECT_FALSE(w.port.isOpen);
}

// "At once" refers to time, not to the number of attempts: all 70 are still made and the seven
// messages still go out, but no pause is recorded between them.
TEST_F(SharedFilesRemote, MissingFileWithoutCreateFailsAtOnce) {
  std::vector<uint8_t> buf(1024, 0xEE);
  const auto end = ExitCodeOf([&] { ReadRecord(ctx, path, 0, 1024, buf.data()); });
  ASSERT_EQ(end, 0);
  EXPECT_EQ(w.files.openAttempts, 70);
  EXPECT_TRUE(w.clock.pauses.empty());
  EXPECT_EQ(Count(w.port.Sent(), "Sharing violation on "), 7u);
  EXPECT_EQ(w.screen().RowTrimmed(1), "Could not open C:\\BBS\\USERS.DAT");
  // The fill byte is still in place throughout, so a read that never opened its file leaves the
  // buffer untouched.
  EXPECT_EQ(buf, std::vector<uint8_t>(1024, 0xEE));
}

TEST_F(SharedFilesRemote, CarrierLossDuringTheWaitEndsAsALostCall) {
  w.files.Put(path, Bytes(1024, 'u'));
  w.files.HoldForever(path);
  // The carrier goes at 5000 ms, between the sixth and seventh attempts. Nothing is sent until the
  // tenth, at 9000 ms, which is why the loss shows up only there.
  w.port.carrierDropAtMs = w.clock.nowMs + 5000;
  std::vector<uint8_t> buf(1024);
  EXPECT_EQ(ExitCodeOf([&] { ReadRecord(ctx, path, 0, 1024, buf.data()); }), 0);
  // The wait itself does not watch the line; the tenth attempt's message does.
  EXPECT_EQ(w.files.openAttempts, 10);
  EXPECT_TRUE(ScreenHas(w, "CARRIER LOST!"));
}

// Start-up reads the host's records before the port is open: the messages then
// stay on the local screen and the retry goes on; no "CARRIER LOST!".
TEST(SharedFilesStartup, MessagesBeforeThePortOpensStayLocal) {
  for (bool forever : {false, true}) {
    FakeWorld w;
    // Remote mode without an open port: unlike GoRemote in the fixture above, nothing here opens
    // it.
    w.ctx.line.LocalMode = false;
    w.ctx.line.PortIndex = 1;  // the configured COM port, not open yet
    const std::string path = "C:\\BBS\\USERS.DAT";
    w.files.Put(path, Bytes(1024, 'u'));
    if (forever)
      w.files.HoldForever(path);
    else
      w.files.HoldFor(path, 12000);
    std::vector<uint8_t> buf(1024);
    const auto end =
        ExitCodeOf([&] { EXPECT_EQ(ReadRecord(w.ctx, path, 0, 1024, buf.data()), 0); });
    if (forever) {
      EXPECT_EQ(end, 0);
      EXPECT_EQ(w.files.openAttempts, 70);
      EXPECT_EQ(w.screen().RowTrimmed(1), "Could not open C:\\BBS\\USERS.DAT");
      // The seventh violation message came just before the end, so an empty second row shows that
      // the screen was cleared before the final line.
      EXPECT_EQ(w.screen().RowTrimmed(2), "");
    } else {
      EXPECT_FALSE(end);
      // Twelve attempts, at 0 to 11000 ms, are refused and the thirteenth opens at 12000 ms. Only
      // the tenth writes a message, hence a single row.
      EXPECT_EQ(w.files.openAttempts, 13);
      EXPECT_EQ(w.screen().RowTrimmed(1), "Sharing violation on C:\\BBS\\USERS.DAT");
      EXPECT_EQ(w.screen().RowTrimmed(2), "");
    }
    EXPECT_TRUE(w.port.Sent().empty());
    EXPECT_FALSE(ScreenHas(w, "CARRIER"));
  }
}

TEST(SharedFilesLocal, SevenMessagesOnTheLocalScreen) {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  const std::string path = "C:\\BBS\\MINDEX.07";
  w.files.Put(path, "xx");
  w.files.HoldFor(path, 68500);
  HostFile file;
  EXPECT_FALSE(ExitCodeOf(
      [&] { file = OpenShared(w.ctx, path, path, kModeReadDenyWrite, IfMissing::Retry); }));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(w.files.lastOpenMode, kModeReadDenyWrite);
  EXPECT_EQ(w.files.openAttempts, 70);
  // No clear happens when the open finally succeeds, so all seven messages are still there, one
  // per row.
  for (int row = 1; row <= 7; ++row)
    EXPECT_EQ(w.screen().RowTrimmed(row), "Sharing violation on C:\\BBS\\MINDEX.07") << row;
  file.Close();
  EXPECT_EQ(w.files.OpenHandles(), 0);
}

class SharedFilesRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.line.LocalMode = true;
    w.files.MakeDirectory("C:\\BBS");
  }
  FakeWorld w;
  Context& ctx = w.ctx;
  const std::string path = "C:\\BBS\\USERS.DAT";

  // Byte i of the file is i mod 251, so every position is recognisable.
  static std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // 1024 mod 251 is 20, so records 0, 1 and 2 start with bytes 0, 20 and 40. A read from the
    // wrong record therefore cannot pass as the right one.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
  }
};

// The result is the record's index when the whole record was read, and -1 otherwise. A short read
// still delivers what there was: record 3 of a 3500-byte file starts at 3072, so 428 bytes arrive
// although the result is -1.
TEST_F(SharedFilesRecords, ReadRecordWholeShortAndPastTheEnd) {
  struct Case {
    size_t fileSize;
    uint16_t index, size;
    int32_t result;
    size_t arrive;  // bytes that land in the front of the buffer
  };
  const std::vector<Case> cases = {
      {3072, 0, 1024, 0, 1024},
      {3072, 2, 1024, 2, 1024},
      {3500, 3, 1024, -1, 428},  // cut short by the end of the file
      {2048, 5, 1024, -1, 0},    // past the end: nothing arrives
      {2048, 2, 1024, -1, 0},    // exactly at the end
      {19375, 0, 19934, -1, 19375},
      {10, 4, 2, 4, 2},
      {0, 0, 2, -1, 0},
  };
  for (const Case& c : cases) {
    w.files.Put(path, Pattern(c.fileSize));
    std::vector<uint8_t> buf(c.size, 0xEE);
    EXPECT_EQ(ReadRecord(ctx, path, c.index, c.size, buf.data()), c.result) << c.fileSize;
    const std::string file = Pattern(c.fileSize);
    for (size_t i = 0; i < buf.size(); ++i) {
      // Bytes beyond those that arrived must keep the 0xEE fill; the read does not pad a short
      // record with zeros.
      const uint8_t want = i < c.arrive ? static_cast<uint8_t>(file[c.index * c.size + i]) : 0xEE;
      ASSERT_EQ(buf[i], want) << c.fileSize << " byte " << i;
    }
    EXPECT_EQ(w.files.lastOpenMode, kModeReadDenyWrite);
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }
}

// In 16 bits, 65535 and -1 are the same pattern. The result is 32 bits wide, so a failed read of
// this index stays distinct from a successful one.
TEST_F(SharedFilesRecords, UserNumber65535PastTheEndIsNotAMatch) {
  w.files.Put(path, Pattern(2048));
  std::vector<uint8_t> buf(1024);
  EXPECT_EQ(ReadRecord(ctx, path, 65535, 1024, buf.data()), -1);
}

// An append goes to the exact end of the file, not to a record boundary, and its number is the old
// size divided by the record size, rounded down: 3000 / 1024 gives 2, though the bytes start at
// 3000.
TEST_F(SharedFilesRecords, WriteRecordPlacesAndNumbersTheRecord) {
  struct Case {
    bool exists;
    size_t fileSize;
    uint16_t index;
    int32_t result;
    size_t at;
  };
  const std::vector<Case> cases = {
      {false, 0, 7, 7, 7168},  // created; the gap before it reads as zeros
      {true, 3072, kAppendRecord, 3, 3072},
      {true, 3000, kAppendRecord, 2, 3000},  // the end of a ragged file
      {true, 3072, 0, 0, 0},
      {true, 3072, 1, 1, 1024},
  };
  const std::string record = Bytes(1024, 'R');
  for (const Case& c : cases) {
    if (c.exists)
      w.files.Put(path, Pattern(c.fileSize));
    else
      w.files.Remove(path);
    const int32_t got =
        WriteRecord(ctx, path, c.index, 1024, reinterpret_cast<const uint8_t*>(record.data()));
    EXPECT_EQ(got, c.result) << c.at;
    const std::string file = w.files.Get(path);
    ASSERT_GE(file.size(), c.at + 1024);
    EXPECT_EQ(file.substr(c.at, 1024), record);
    // Everything in front of the record must be unchanged, or zeros where the file was created by
    // this write.
    const std::string before = c.exists ? Pattern(c.fileSize).substr(0, c.at) : Bytes(c.at, '\0');
    EXPECT_EQ(file.substr(0, c.at), before);
    EXPECT_EQ(w.files.lastOpenMode, kModeReadWriteExclusive);
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }
}

// The write into a file its caller already holds: placed and numbered as the whole
// operation places them, the file left open under the caller's lock, and record
// 65535 a place of its own even though its number is the append marker's.
TEST_F(SharedFilesRecords, WriteRecordIntoAHeldFileKeepsItOpenAndHeld) {
  struct Case {
    size_t fileSize;
    // An empty index means append here, which leaves all 16-bit values free to name a record. In
    // the last case record 65535 starts at 131070, while an append would have gone to 131074.
    std::optional<uint16_t> index;
    int16_t size;
    int32_t result;
    size_t at;
  };
  const std::vector<Case> cases = {
      {3072, 1, 1024, 1, 1024},
      {3072, std::nullopt, 1024, 3, 3072},
      {3000, std::nullopt, 1024, 2, 3000},
      {2 * 65537, 65535, 2, 65535, 2 * 65535},  // one record follows it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    w.files.Put(path, Pattern(c.fileSize));
    const int opens = w.files.openAttempts;
    HostFile file = OpenShared(ctx, path, path, kModeReadWriteExclusive, IfMissing::Answer);
    const std::string record = Bytes(static_cast<size_t>(c.size), 'R');
    EXPECT_EQ(
        WriteRecord(ctx, file, c.index, c.size, reinterpret_cast<const uint8_t*>(record.data())),
        c.result);
    // The only open counted is the OpenShared call above.
    EXPECT_EQ(w.files.openAttempts - opens, 1) << "the write opened the file again";
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(w.files.OpenHandles(), 1);
    // Still the one holder: another node's open is refused until the caller closes.
    FileId other = -1;
    EXPECT_EQ(w.files.Open(path, kModeReadDenyWrite, other), kDosSharingViolation);
    file.Close();
    std::string want = Pattern(c.fileSize);
    // Appending makes the file longer, 3000 bytes becoming 4024, while writing inside it must keep
    // its length and whatever follows the record.
    want.resize(std::max(want.size(), c.at + record.size()));
    want.replace(c.at, record.size(), record);
    EXPECT_EQ(w.files.Get(path), want);
  }
}

// Index 40000 does not fit a signed 16-bit number, and its offset of 40,960,000 does not fit 16
// bits at all. Writing and reading back must agree on both.
TEST_F(SharedFilesRecords, FarRecordsMeetWhereReadRecordLooks) {
  w.files.Put(path, "");
  std::vector<uint8_t> out(1024), in(1024, 0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(WriteRecord(ctx, path, 40000, 1024, out.data()), 40000);
  EXPECT_EQ(w.files.Get(path).size(), 40960000u + 1024u);
  EXPECT_EQ(ReadRecord(ctx, path, 40000, 1024, in.data()), 40000);
  EXPECT_EQ(in, out);
}

// The result 0 is also what a successful write of record 0 returns, so it does not tell a caller
// that nothing was written.
TEST_F(SharedFilesRecords, WriteRecordOfNoSizeTouchesNothing) {
  for (int16_t size : {int16_t{0}, int16_t{-1}, int16_t{-1024}}) {
    uint8_t b = 0;
    EXPECT_EQ(WriteRecord(ctx, path, 3, size, &b), 0);
  }
  EXPECT_EQ(w.files.openAttempts, 0);
  EXPECT_FALSE(w.files.Exists(path));
}

TEST_F(SharedFilesRecords, ShortWriteEndsTheProgram) {
  w.files.Put(path, Pattern(2048));
  // Room for 100 of the 1024 bytes, so the write comes up short.
  w.files.diskRoom = 100;
  std::vector<uint8_t> buf(1024, 'x');
  EXPECT_EQ(ExitCodeOf([&] { WriteRecord(ctx, path, 1, 1024, buf.data()); }), 0);
  EXPECT_EQ(w.screen().RowTrimmed(1), "Could not write to C:\\BBS\\USERS.DAT");
  EXPECT_EQ(w.port.calls.back(), "Close");
}

TEST_F(SharedFilesRecords, ReadErrorIsFatalWithItsNumber) {
  w.files.Put(path, Pattern(2048));
  w.files.readErrno = EIO;
  std::vector<uint8_t> buf(1024);
  // The exit code is the error number itself, unlike the failed opens and the short write, which
  // end with 0.
  EXPECT_EQ(ExitCodeOf([&] { ReadRecord(ctx, path, 1, 1024, buf.data()); }), EIO);
  EXPECT_NE(w.screen().RowTrimmed(1).find("USERS.DAT"), std::string::npos);
}

TEST_F(SharedFilesRecords, LongPathsAreOpenedWholeAndShownCutTo79) {
  const std::string dir = "C:\\" + std::string(70, 'D') + "\\";
  const std::string longPath = dir + "USERS.DATXXXXXX";  // 88 characters
  // The directory part takes 74 characters, so the cut name ends right after "USERS".
  const std::string cut = longPath.substr(0, 79);
  // The cut name belongs to another file, which is never the one read or written.
  const std::string other = Bytes(2048, 'o');
  w.files.Put(cut, other);
  std::vector<uint8_t> buf(1024);
  // A file with the cut name exists at this point, so -1 shows that the probe looked for the full
  // path.
  EXPECT_EQ(ProbeFileSize(ctx, longPath), -1);
  EXPECT_EQ(ExitCodeOf([&] { ReadRecord(ctx, longPath, 0, 1024, buf.data()); }), 0);
  // The 15 characters of text and 79 of name make 94, so the message is put together from two
  // rows.
  EXPECT_EQ(w.screen().RowText(1) + w.screen().RowTrimmed(2), "Could not open " + cut);

  w.files.Put(longPath, Pattern(2048));
  EXPECT_EQ(ProbeFileSize(ctx, longPath), 2048);
  EXPECT_EQ(ReadRecord(ctx, longPath, 1, 1024, buf.data()), 1);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), Pattern(2048).substr(1024));
  const std::string record = Bytes(1024, 'R');
  EXPECT_EQ(WriteRecord(ctx, longPath, 0, 1024, reinterpret_cast<const uint8_t*>(record.data())),
            0);
  EXPECT_EQ(w.files.Get(longPath), record + Pattern(2048).substr(1024));
  EXPECT_EQ(w.files.Get(cut), other);

  // The messages show the cut name; it is longer than a screen line and wraps.
  w.console.Clear();
  w.files.HoldForever(longPath);
  EXPECT_EQ(ExitCodeOf([&] { ReadRecord(ctx, longPath, 0, 1024, buf.data()); }), 0);
  EXPECT_EQ(w.screen().RowText(1) + w.screen().RowTrimmed(2), "Could not open " + cut);
  EXPECT_EQ(Count(w.screen().RowText(1), "Sharing"), 0u) << "the screen was cleared first";
}

// An empty file gives 0 and a missing one -1, so the two can be told apart. A name that starts
// with a dot gives -1 even though the file is there, and a trailing dot is ignored, so "BL5C0."
// finds BL5C0.
TEST_F(SharedFilesRecords, ProbeFileSize) {
  w.files.Put("C:\\BBS\\EMPTY", "");
  w.files.Put("C:\\BBS\\.HIDDEN", "abc");
  w.files.Put("C:\\BBS\\BL5C0", "12345");
  EXPECT_EQ(ProbeFileSize(ctx, "C:\\BBS\\EMPTY"), 0);
  EXPECT_EQ(ProbeFileSize(ctx, "C:\\BBS\\.HIDDEN"), -1);
  EXPECT_EQ(ProbeFileSize(ctx, "C:\\BBS\\NOFILE"), -1);
  EXPECT_EQ(ProbeFileSize(ctx, "C:\\BBS\\BL5C0."), 5);
}

}  // namespace
}  // namespace tovrix
