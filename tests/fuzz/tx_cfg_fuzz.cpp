// TX.CFG beside the program: read at the start of the session; its colours and
// switches are then used by the rows, the search mark, the status line and the
// two Enter waits.
//
// Input: one option byte, then the file.
//   bit 0 local visit; bits 1-2 what uses the settings (rows and a search mark;
//   a status message; the Enter wait after a page; the help screen); bit 3 the
//   caller has no colour; bit 4 detail level 3 rather than 2.
#include <cstddef>
#include <cstdint>

#include "browser/Commands.h"
#include "browser/Header.h"
#include "browser/Rows.h"
#include "session/ColourSettingsFile.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"
#include "tests/fuzz/FuzzVisit.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

FuzzWorld& World() {
  static FuzzWorld* w = [] {
    auto* world = new FuzzWorld;
    BoardBuilder board;
    board.host.SetHostDir(kHostDir);
    Install(*world, board);
    return world;
  }();
  return *w;
}

// Two listed conferences, one joined and one not.
void SetUpList(Context& ctx) {
  ctx.Host.SetConfName(0, "Kaffe og prat");
  ctx.Host.SetConfName(1, "Kafeer i byen");
  ctx.Host.SetLastConference(1);
  ctx.Cat.ConfList[0] = 0;
  ctx.Cat.ConfList[1] = 1;
  ctx.Cat.LastRead[0] = 5;
  ctx.Cat.LastRead[1] = kNotMember;
  ctx.Cat.HighMsg[0] = ctx.Cat.HighMsg[1] = 9;
  ctx.User.SetAccess(0, AccessOpen | AccessWrite);
  ctx.S.Last = 1;
  ctx.S.Current = 0;
  ctx.S.CursorRow = 4;
  ctx.S.PageLength = 24;
  ctx.S.ScrollAllowed = true;
  ctx.S.ShowConfNumbers = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  const bool local = opt & 1;
  const unsigned use = (opt >> 1) & 3;

  FuzzWorld& w = World();
  FuzzRun run(w);
  w.files.Put(kTxCfgPath, in.Rest());
  Context& ctx = w.ctx;
  ctx.S.LocalMode = local;
  if (!local) {
    w.port.isOpen = true;
    w.keyboard.breakEnabled = false;
  }
  ctx.S.AnsiConfirmed = true;
  ctx.S.AnsiOn = !(opt & 8);
  ctx.S.DetailLevel = ctx.S.AnsiOn ? (opt & 0x10 ? 3 : 2) : 1;

  bool loaded = false;
  CheckExitCode(w.Run([&] {
    LoadColourSettings(ctx);
    loaded = true;
  }));
  if (!loaded) Fault("reading TX.CFG ended the program");
  if (w.files.OpenHandles() != 0) Fault("TX.CFG was left open");
  const ColourSettings& c = ctx.Colours;
  for (uint8_t v : {c.CURSOR, c.MEMBER, c.NON_MEMBER, c.MARKED, c.CURSOR_MEMBER,
                    c.CURSOR_NON_MEMBER, c.ENTER_FLASH, c.ENTER_SCROLL, c.ERROR_FADING,
                    c.ERROR_COLOR})
    if (v > 15) Fault("a colour setting above 15");

  SetUpList(ctx);
  w.enterWhenSpent = true;
  CheckExitCode(w.Run([&] {
    MoveTo(ctx, 1, 4);
    switch (use) {
      case 0:
        DrawRow(ctx, true);
        ctx.S.Current = 1;
        Out(ctx, "\n");
        DrawRow(ctx, false);
        ctx.S.Current = 0;
        MoveTo(ctx, 1, 4);
        ctx.S.Keyword = "KAF";
        SearchNext(ctx);
        break;
      case 1: ShowStatus(ctx, "Not found"); break;
      case 2: WaitEnterMarquee(ctx); break;
      default: ShowHelp(ctx); break;
    }
  }));
  CheckFilesAfterVisit(w, 0);
  return 0;
}
