#include "session/SessionRun.h"

#include <algorithm>
#include <string>

#include "browser/CommandLoop.h"
#include "hostdata/Catalogue.h"
#include "platform/Console.h"
#include "session/ColourSettingsFile.h"
#include "session/Text.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

void RunSession(Context& ctx) {
  Session& s = ctx.S;
  s.AnsiConfirmed = s.LocalMode ? true : ProbeAnsi(ctx);

  s.PageLength = std::min<uint8_t>(ctx.User.ScreenLength(), 24);
  s.AnsiOn = ctx.User.AnsiColour() != 0;
  s.ScrollAllowed = true;
  s.ShowLastMsg = false;
  s.ShowConfNumbers = ctx.User.HideConfNumbers() == 0;

  LoadColourSettings(ctx);

  if (s.AnsiOn) {
    s.DetailLevel = 2;
  } else {
    s.DetailLevel = 1;
    // A terminal without colour starts from plain light grey on both screens.
    if (!s.LocalMode) SendText(ctx, "\x1b[0;37m");
    ctx.console().SetForeground(7);
  }

  // From here on a local Ctrl-C does not end the visit. One that came in before
  // counts now (switched off first, so none can slip in between), rather than
  // lying in wait and ending the browser at its first pause.
  ctx.keyboard().SetBreakEnabled(false);
  CheckBreak(ctx);

  BuildConfList(ctx);

  if (s.AnsiConfirmed)
    CommandLoop(ctx);
  else
    AnsiWarning(ctx);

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
  ctx.S.AnsiConfirmed = true;
  CommandLoop(ctx);
}

}  // namespace tovrix
