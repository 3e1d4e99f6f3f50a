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
  return WorldOnce([] {
    BoardBuilder board;
    board.host.SetHostDir(kHostDir);
    // There from the start, so that a run only puts other bytes in it: a file
    // made in a run would change the tree's shape, and the restore copy it whole.
    board.files["TX.CFG"] = "";
    return board;
  });
}

// Two listed conferences, one joined and one not.
void SetUpList(Context& ctx) {
  ctx.host.SetConfName(0, "Kaffe og prat");
  ctx.host.SetConfName(1, "Kafeer i byen");
  ctx.host.SetLastConference(1);
  ctx.conferences.ConfList[0] = 0;
  ctx.conferences.ConfList[1] = 1;
  ctx.conferences.LastRead[0] = 5;
  ctx.conferences.LastRead[1] = kNotMember;
  ctx.conferences.HighMsg[0] = ctx.conferences.HighMsg[1] = 9;
  ctx.user.SetAccess(0, AccessOpen | AccessWrite);
  ctx.conferences.Last = 1;
  ctx.display.PageLength = 24;
  ctx.display.ScrollAllowed = true;
  ctx.display.ShowConfNumbers = true;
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
  ctx.line.LocalMode = local;
  if (!local) {
    w.port.isOpen = true;
    w.keyboard.breakEnabled = false;
  }
  ctx.display.AnsiConfirmed = true;
  ctx.display.AnsiOn = !(opt & 8);
  ctx.display.DetailLevel = ctx.display.AnsiOn ? (opt & 0x10 ? 3 : 2) : 1;

  bool loaded = false;
  CheckExitCode(w.Run([&] {
    LoadColourSettings(ctx);
    loaded = true;
  }));
  if (!loaded) Fault("reading TX.CFG ended the program");
  if (w.files.OpenHandles() != 0) Fault("TX.CFG was left open");
  const ColourSettings& c = ctx.colours;
  for (uint8_t v : {c.Cursor, c.Member, c.NonMember, c.Marked, c.CursorMember, c.CursorNonMember,
                    c.EnterFlash, c.EnterScroll, c.ErrorFading, c.ErrorColor})
    if (v > 15) Fault("a colour setting above 15");

  SetUpList(ctx);
  w.enterWhenSpent = true;
  Browser browser(ctx);
  browser.cursor.Current = 0;
  browser.cursor.CursorRow = 4;
  CheckExitCode(w.Run([&] {
    MoveTo(ctx, 1, 4);
    switch (use) {
      case 0:
        DrawRow(ctx, 0, 4, Marker::Cursor);
        Out(ctx, "\n");
        DrawRow(ctx, 1, 5, Marker::None);
        MoveTo(ctx, 1, 4);
        browser.cursor.Keyword = "KAF";
        SearchNext(browser);
        break;
      case 1: ShowStatus(browser, "Not found"); break;
      case 2: WaitEnterMarquee(ctx); break;
      default: ShowHelp(ctx); break;
    }
  }));
  CheckFilesAfterVisit(w, 0);
  return 0;
}
