// Message index files: the lowest and highest message numbers read from them, and
// what uses them: the rows with the highest numbers shown, the edit of each listed
// conference's last-read number against them, and the save.
//
// Input: one option byte, three index files (each a block: 2-byte length, then the
// bytes), then the key stream: the lines typed into the edits, then the answer to
// the save question (its first 64 bytes; once they are spent, every entry is an
// Enter).
//   bit 0 local visit; bits 1-3 index file i is missing when set (it is then not
//   listed); bits 4-6 the caller is not a member of conference i; bit 7 the caller
//   has no colour.
#include <cstddef>
#include <cstdint>

#include "browser/Commands.h"
#include "browser/Rows.h"
#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "browser/SaveQuestion.h"
#include "terminal/Screen.h"
#include "tests/fuzz/FuzzVisit.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

// On both sides of the split of the host's tables, and the very last number.
constexpr uint8_t kNumbers[3] = {3, 76, 225};

uint16_t Word(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

BoardBuilder MakeBoard() {
  BoardBuilder board;
  board.host.SetHostDir(kHostDir);
  board.host.SetInactivityTimeout(60);
  UserRecord& user = board.AddUser("Index Tester");
  user.SetScreenLength(24);
  const char* const names[3] = {"Low numbers", "Past the split", "The very last"};
  for (int i = 0; i < 3; ++i) {
    board.AddConference(kNumbers[i], names[i], i == 1 ? FlagObligatory : 0, nullptr);
    user.SetAccess(kNumbers[i], AccessOpen | AccessWrite);
  }
  board.host.SetLastConference(225);
  return board;
}

const BoardBuilder& Board() {
  static const BoardBuilder board = MakeBoard();
  return board;
}

// A world per set of missing index files, each with the others there from the
// start, so that a run only puts bytes in them.
FuzzWorld& World(unsigned missing) {
  static FuzzWorld* worlds[8] = {};
  return WorldIn(worlds[missing], Board, [missing](FuzzWorld& w) {
    w.ctx.host = Board().host;  // for the paths; every run starts with a new Context
    for (int i = 0; i < 3; ++i)
      if (!(missing & (1u << i))) w.files.Put(MessageIndexPath(w.ctx, kNumbers[i]), "");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  std::string index[3];
  for (auto& f : index) f = in.Block(4096);
  // Three edits and an answer need a few dozen keys; more only make the save
  // question ask again, line by line.
  const std::string keys = in.Rest().substr(0, 64);
  const bool local = opt & 1;

  const unsigned missing = (opt >> 1) & 7;
  FuzzWorld& w = World(missing);
  FuzzRun run(w);
  Context& ctx = w.ctx;
  ctx.host = Board().host;
  UserRecord& user = ctx.user;
  user = Board().users[0];
  user.SetAnsiColour(opt & 0x80 ? 0 : 1);
  for (int i = 0; i < 3; ++i) {
    const bool member = !(opt & (0x10 << i));
    user.SetLastReadMsg(kNumbers[i], member ? static_cast<uint16_t>(i * 100) : kNotMember);
  }
  w.Replace(kUsersPath,
            std::string(reinterpret_cast<const char*>(user.raw.data()), UserRecord::kSize));

  // The list as the browser builds it: the conferences whose index file is there.
  uint8_t& last = ctx.conferences.Last;
  CallerDisplay& s = ctx.display;
  last = kEmptyList;
  for (int i = 0; i < 3; ++i) {
    if (missing & (1u << i)) continue;  // the world has none
    w.files.Put(MessageIndexPath(ctx, kNumbers[i]), index[i]);
    ctx.conferences.ConfList[++last] = kNumbers[i];
  }
  ctx.userNumber = 0;
  ctx.line.LocalMode = local;
  if (!local) {
    w.port.isOpen = true;
    w.keyboard.breakEnabled = false;
  }
  s.AnsiConfirmed = true;
  s.PageLength = 24;
  s.AnsiOn = user.AnsiColour() != 0;
  s.DetailLevel = s.AnsiOn ? 2 : 1;
  s.ScrollAllowed = true;
  s.ShowConfNumbers = true;
  s.ShowLastMsg = true;
  LoadWorkingArrays(ctx);

  // The numbers as read, against the files' bytes.
  uint16_t lows[3] = {}, highs[3] = {};
  for (uint8_t p = 0; last != kEmptyList && p <= last; ++p) {
    const uint8_t c = ConfAt(ctx, p);
    const int i = c == kNumbers[0] ? 0 : c == kNumbers[1] ? 1 : 2;
    const std::string& b = index[i];
    lows[p] = b.empty() ? 0 : b.size() == 1 ? static_cast<uint8_t>(b[0]) : Word(b, 0);
    highs[p] = b.empty() ? 0 : b.size() == 1 ? static_cast<uint8_t>(b[0]) : Word(b, b.size() - 2);
    bool ended = false;
    w.Run([&] {
      if (LowMsgAt(ctx, p) != lows[p]) Fault("lowest message number misread");
      LoadHighMsg(ctx, p);
      if (ctx.conferences.HighMsg[c] != highs[p]) Fault("highest message number misread");
      ended = true;
    });
    if (!ended) Fault("reading an index file ended the program");
  }
  if (w.files.OpenHandles() != 0) Fault("an index file was left open");

  // The rows and the edits, as the browser does them from a fresh start.
  w.ScheduleKeys(keys, !local);
  w.enterWhenSpent = true;
  CheckExitCode(w.Run([&] {
    LoadWorkingArrays(ctx);
    Browser browser(ctx);
    for (uint8_t p = 0; last != kEmptyList && p <= last; ++p) {
      browser.cursor.Current = p;
      browser.cursor.CursorRow = static_cast<uint8_t>(4 + p);
      MoveTo(ctx, 1, browser.cursor.CursorRow);
      DrawRow(ctx, p, browser.cursor.CursorRow, Marker::Cursor);
      const uint8_t c = ConfAt(ctx, p);
      const uint16_t before = ctx.conferences.LastRead[c];
      if (before == kNotMember) continue;
      EditLastRead(browser);
      // A number typed in is taken within what the index holds (the first
      // position is bounded by the caller's own word), raised to the lowest, or
      // 0 below the first position; anything else leaves the word as it was.
      const uint16_t after = ctx.conferences.LastRead[c];
      const uint16_t top = p > 0 ? highs[p] : user.LastReadMsg(c);
      const bool inRange = lows[p] <= after && after <= top;
      if (after != before && !inRange && after != lows[p] && !(p > 0 && after == 0))
        Fault("last-read number " + std::to_string(after) + " taken outside " +
              std::to_string(lows[p]) + "-" + std::to_string(top));
    }
    SaveChanges(ctx);
  }));
  CheckFilesAfterVisit(w, 0);
  return 0;
}
