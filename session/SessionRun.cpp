#include "session/SessionRun.h"

#include <algorithm>
#include <string>

#include "browser/BrowserState.h"
#include "browser/CommandLoop.h"
#include "hostdata/Catalogue.h"
#include "session/ColourSettingsFile.h"
#include "visit/Text.h"
#include "terminal/Ending.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "terminal/Screen.h"

namespace tovrix {

void RunSession(Context& ctx) {
  CallerDisplay& s = ctx.display;
  s.AnsiConfirmed = ctx.line.LocalMode ? true : ProbeAnsi(ctx);

  s.PageLength = std::min<uint8_t>(ctx.user.ScreenLength(), 24);
  s.AnsiOn = ctx.user.AnsiColour() != 0;
  s.ScrollAllowed = true;
  s.ShowLastMsg = false;
  s.ShowConfNumbers = ctx.user.HideConfNumbers() == 0;

  LoadColourSettings(ctx);

  if (s.AnsiOn) {
    s.DetailLevel = 2;
  } else {
    s.DetailLevel = 1;
    // A terminal without colour starts from plain light grey on both screens.
    PlainLightGrey(ctx);
  }

  // From here on a local Ctrl-C does not end the visit. One that came in before
  // counts now (switched off first, so none can slip in between), rather than
  // lying in wait and ending the browser at its first pause.
  ctx.keyboard().SetBreakEnabled(false);
  CheckBreak(ctx);

  BuildConfList(ctx);

  if (s.AnsiConfirmed) {
    Browser browser(ctx);
    CommandLoop(browser);
  } else {
    AnsiWarning(ctx);
  }

  EndSession(ctx, EndReason::Normal, s.AnsiConfirmed ? "" : "the caller declined the ANSI warning");
}

void AnsiWarning(Context& ctx) {
  OutLn(ctx, "");
  OutLn(ctx, "");
  OutLn(ctx, "");
  OutLn(ctx, "Warning - The system did not detect an ANSI terminal!");
  Out(ctx, "Proceed anyway (Enter=Y)? ");
  const std::string answer = ReadLine(ctx, 2);
  const uint8_t first = UpperAscii(answer.empty() ? ' ' : static_cast<uint8_t>(answer[0]));
  if (first != ' ' && first != 'Y') return;
  ctx.display.AnsiConfirmed = true;
  Browser browser(ctx);
  CommandLoop(browser);
}

}  // namespace tovrix
