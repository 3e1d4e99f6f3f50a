// What the browser's screens cost on the line: bytes and port writes for the first
// screen, one cursor move inside the window and a full redraw, on a board of 226
// conferences in remote mode, at detail levels 2 and 3.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "browser/BrowserState.h"
#include "browser/ListWindow.h"
#include "hostdata/Catalogue.h"
#include "tests/support/FakeWorld.h"
#include "visit/ProgramEnd.h"
#include "tools/board/BoardBuilder.h"

using namespace tovrix;

namespace {

// Serves both as the host directory in the configuration and as the path prefix of each file put
// into the fake file system, so the two agree.
constexpr const char* kHostDir = "C:\\HOST";

// Builds a complete world from nothing, so one level's cursor position and display switches don't
// carry over into the next.
std::unique_ptr<FakeWorld> MakeBoard(uint8_t level) {
  auto w = std::make_unique<FakeWorld>();
  BoardBuilder board;
  board.host.SetHostDir(kHostDir);
  UserRecord& user = board.AddUser("Bench Caller");
  static const uint8_t kFlags[] = {0, FlagMail, FlagPrivate | FlagInfo, FlagAlias, FlagObligatory};
  // The moduli 5, 3 and 4 mix flags, membership and write access across the list. Conference 8
  // gets FlagAlias (8 % 5 = 3), messages 1 and 396, kNotMember (8 % 3 = 2) and no write access (8
  // % 4 = 0). The largest values, 8425 and 2475 at c = 225, fit in uint16_t.
  for (int c = 0; c < kConfCount; ++c) {
    const std::vector<uint16_t> messages = {1, static_cast<uint16_t>(100 + c * 37)};
    board.AddConference(static_cast<uint8_t>(c), "Conference number " + std::to_string(c),
                        kFlags[c % 5], &messages);
    user.SetLastReadMsg(c, c % 3 == 2 ? kNotMember : static_cast<uint16_t>(c * 11));
    user.SetAccess(c, static_cast<uint8_t>(AccessOpen | (c % 4 ? AccessWrite : 0)));
  }
  for (const auto& [name, bytes] : board.files)
    w->files.Put(std::string(kHostDir) + "\\" + name, bytes);
  Context& ctx = w->ctx;
  ctx.host = board.host;
  ctx.user = user;
  w->GoRemote();
  ctx.userNumber = 1;
  ctx.display.AnsiConfirmed = true;
  ctx.display.AnsiOn = true;
  ctx.display.PageLength = 24;
  ctx.display.ScrollAllowed = true;
  ctx.display.ShowConfNumbers = true;
  ctx.display.ShowLastMsg = false;
  ctx.display.DetailLevel = level;
  BuildConfList(ctx);
  LoadWorkingArrays(ctx);
  return w;
}

struct Cost {
  size_t bytes;
  int writes;
  double micros;
};

// One operation, with the flush that the command loop's time slice gives it.
template <typename Op>
Cost Measure(FakeWorld& w, Op op) {
  // The port's counters run on for the whole life of the world, so a cost is the difference
  // between two readings.
  const size_t bytesBefore = w.port.Sent().size();
  const int writesBefore = w.port.writes;
  const auto t0 = std::chrono::steady_clock::now();
  op();
  // Flushed before the second clock reading and the counter readings, so output still held back is
  // charged to this operation.
  w.port.PortFlushTransmit(0);
  const auto t1 = std::chrono::steady_clock::now();
  return Cost{w.port.Sent().size() - bytesBefore, w.port.writes - writesBefore,
              std::chrono::duration<double, std::micro>(t1 - t0).count()};
}

void Report(const char* what, uint8_t level, const Cost& c) {
  std::printf("  level %u  %-34s %6zu bytes  %2d writes  %8.1f us\n", level, what, c.bytes,
              c.writes, c.micros);
}

}  // namespace

int main() {
  try {
    std::printf("Browser on a board of %d conferences, remote, page length 24, counter on\n",
                kConfCount);
    for (uint8_t level : {2, 3}) {
      auto w = MakeBoard(level);
      Context& ctx = w->ctx;
      Browser b(ctx);
      // The operations share one Browser, so their order matters: each starts from the screen and
      // cursor the one before left.
      Report("first screen (DrawFirstScreen)", level, Measure(*w, [&] { DrawFirstScreen(b); }));
      Report("cursor down inside the window", level,
             Measure(*w, [&] { CursorDown(b, RowChange::None); }));
      Report("full redraw (RedrawScreen)", level, Measure(*w, [&] { RedrawScreen(b); }));
      // With the move measured above, 20 moves come before the next measured one, which is the
      // 21st.
      for (int i = 0; i < 19; ++i) CursorDown(b, RowChange::None);
      Report("cursor down, scrolling at the edge", level,
             Measure(*w, [&] { CursorDown(b, RowChange::None); }));
      // Switched on last, so the figures above are without this column.
      ctx.display.ShowLastMsg = true;
      Report("full redraw, last-message column on", level, Measure(*w, [&] { RedrawScreen(b); }));
    }
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "the program ended with code %d\n", e.code);
    return 1;
  }
  return 0;
}
