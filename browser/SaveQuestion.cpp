/*
 * Settles the caller's changed last-read words at quitting: with none changed it asks nothing,
 * otherwise a yes/no question on the rule row decides whether they are written to the user record.
 * Each path leaves a log line.
 */
#include "browser/SaveQuestion.h"

#include <cstdint>
#include <string>

#include "browser/ScreenLayout.h"
#include "hostdata/HostFile.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"
#include "visit/Text.h"

namespace tovrix {

namespace {

std::string Words(int n) { return std::to_string(n) + (n == 1 ? " word" : " words"); }

// The bracket takes column 1 and the text starts in column 2, so "?" lands in column 24 and the
// answer cell, column 26, is the middle of the three blanks; rewording the prompt moves that cell.
void ShowPrompt(Context& ctx) {
  MoveTo(ctx, 1, layout::kRuleRow);
  BracketedField(ctx, {{PcColour::Cyan, "Save changes "},
                       {PcColour::White, "(Enter=Y)"},
                       {PcColour::Cyan, "?   "}});
  SetColour(ctx, PcColour::LightGrey);
}

// True for save, false for don't; anything else asks again in the same cell.
bool AskSave(Context& ctx) {
  for (;;) {
    MoveTo(ctx, layout::kSaveAnswerColumn, layout::kRuleRow);
    // Wipes a rejected answer, then steps back onto the cell.
    Out(ctx, " \b");
    const std::string answer = ReadLine(ctx, 2);
    // Plain Enter gives an empty answer, which becomes a blank and so counts as yes.
    const uint8_t key = UpperAscii(answer.empty() ? ' ' : static_cast<uint8_t>(answer[0]));
    if (key == ' ' || key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace

SaveOutcome SaveChanges(Context& ctx) {
  const int changed = ChangedWords(ctx);
  SaveOutcome outcome = SaveOutcome::NothingChanged;
  if (changed == 0) {
    ctx.log().Event("save: nothing changed");
  } else {
    ShowPrompt(ctx);
    outcome = AskSave(ctx) ? WriteLastReadWords(ctx) : SaveOutcome::Declined;
    const std::string shown = ShownFileName(UsersFilePath(ctx));
    // Logged before the failure report, which does not return.
    if (outcome == SaveOutcome::Saved)
      ctx.log().Event("save: saved " + Words(changed) + " to " + shown + " record " +
                      std::to_string(ctx.userNumber));
    else
      ctx.log().Event(std::string("save: ") + SaveOutcomeText(outcome) + ", " + Words(changed) +
                      " changed");
    if (SaveFailed(outcome))
      // The caller is told as of any write that failed.
      ctx.events().CouldNotWrite(shown, EndReason::SaveFailed, shown);
  }
  SetBackground(ctx, PcColour::Black);
  SetColour(ctx, PcColour::LightGrey);
  return outcome;
}

}  // namespace tovrix
