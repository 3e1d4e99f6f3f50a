#include <cstdint>
#include <string>

#include "visit/Version.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

// The Enter prompt on row 24: the spinners either side of " (Enter) ".
constexpr uint8_t kPromptRow = 24;
constexpr uint8_t kLeftSpinnerColumn = 34;
// The nine characters of " (Enter) " fill columns 35 to 43 between the spinners. The still text
// has no leading blank, so it starts at 36 to land on the same cells.
constexpr uint8_t kStillPromptColumn = 36;
constexpr uint8_t kRightSpinnerColumn = 44;

// One coloured piece of a line; the last piece of a line ends it.
enum class Ends { Not, Line };
void Piece(Context& ctx, PcColour colour, const std::string& text, Ends ends = Ends::Not) {
  SetColour(ctx, colour);
  if (ends == Ends::Line) {
    OutLn(ctx, text);
  } else {
    Out(ctx, text);
  }
}

struct KeyRow {
  const char* label;
  int dots;
  const char* description;
};

// Label, brackets and dots fill 21 columns so that every description starts in column 22.
const KeyRow kKeyRows[] = {
    {"Up/Down/Home/End", 3, "move around."},
    {"Space", 14, "join/resign from a conference."},
    {"Enter", 14, "enter your last read message status."},
    {"G", 18, "goto conference number."},
    {"U", 18, "toggle display of conference number."},
    {"I", 18, "display information about the conference (if available)."},
    {"K", 18, "keyword search."},
    {"N", 18, "search again for keyword (next)."},
    {"L", 18, "toggle display of last message in conference."},
    {"O", 18, "scroll lock; for non-standard terminals."},
    {"Q", 18, "quit; done browsing."},
    {"R", 18, "redraw screen."},
    {"1/2/3", 14, "low/medium/high detail level."},
};

// The colour of " (Enter) " by the colour counter 1-12: a fade from black to white and back.
constexpr PcColour kFlashColour[13] = {
    PcColour::Black, PcColour::Black,     PcColour::Black, PcColour::Black,
    PcColour::Blue,  PcColour::LightBlue, PcColour::Cyan,  PcColour::LightCyan,
    PcColour::White, PcColour::LightCyan, PcColour::Cyan,  PcColour::LightBlue,
    PcColour::Blue};

// Each shape lasts five frames of the counter's 1 to 20: 5 still gives "|", 6 gives "/". At 50 ms
// a frame, a full turn takes about a second.
const char* LeftSpinner(uint8_t counter) {
  if (counter <= 5) return "|";
  if (counter <= 10) return "/";
  if (counter <= 15) return "-";
  return "\\";
}

// The slashes are swapped against the left spinner, so the two turn in opposite directions.
const char* RightSpinner(uint8_t counter) {
  if (counter <= 5) return "|";
  if (counter <= 10) return "\\";
  if (counter <= 15) return "\xC4";
  return "/";
}

void DrawHelpText(Context& ctx) {
  ClearScreen(ctx);

  Piece(ctx, PcColour::Yellow, std::string("Tovrix v") + kVersion + "  ");
  Piece(ctx, PcColour::Magenta, "\xF0");
  Piece(ctx, PcColour::White, "  Help/Information        ");
  Piece(ctx, PcColour::LightCyan, "(c) ");
  Piece(ctx, PcColour::LightRed, "Tovrix");
  Piece(ctx, PcColour::LightCyan, " developers");
  Piece(ctx, PcColour::LightGreen, ".", Ends::Line);

  Piece(ctx, PcColour::LightGrey, std::string(79, '\xC4'), Ends::Line);

  for (const KeyRow& row : kKeyRows) {
    Piece(ctx, PcColour::Green, "[");
    Piece(ctx, PcColour::LightGreen, row.label);
    Piece(ctx, PcColour::Green, "]");
    Piece(ctx, PcColour::DarkGrey, std::string(static_cast<size_t>(row.dots), '.'));
    Piece(ctx, PcColour::Cyan, row.description, Ends::Line);
  }

  OutLn(ctx, "");
  Piece(ctx, PcColour::White, "Notes:", Ends::Line);

  Piece(ctx, PcColour::DarkGrey, "\xFE ");
  Piece(ctx, PcColour::LightRed,
        "The detail level is set according to your VORN settings. The most common", Ends::Line);
  OutLn(ctx, "  level whatsoever is medium.");

  Piece(ctx, PcColour::LightGrey, "\xFE ");
  Piece(ctx, PcColour::LightRed,
        "If you think the browser runs slow, try a lower detail level; the speed-", Ends::Line);
  OutLn(ctx, "  difference between high and medium detail levels are dramatic.");

  Piece(ctx, PcColour::White, "\xFE ");
  Piece(ctx, PcColour::LightRed, "Ideas for improvement, comments, etc, are gladly accepted.",
        Ends::Line);
}

}  // namespace

void WriteStillEnterPrompt(Context& ctx, PcColour enterColour) {
  SetColour(ctx, PcColour::Cyan);
  LocalWrite(ctx, "(");
  SetColour(ctx, enterColour);
  LocalWrite(ctx, "Enter");
  SetColour(ctx, PcColour::Cyan);
  LocalWrite(ctx, ")");
}

void ShowHelp(Context& ctx) {
  DrawHelpText(ctx);

  const uint8_t flash = ctx.colours.EnterFlash;
  uint8_t colourCounter = 0;
  uint8_t spinnerCounter = 0;

  if (flash == 0) {
    // The still prompt: the caller gets the cursor move and colours, not the text.
    MoveTo(ctx, kStillPromptColumn, kPromptRow);
    WriteStillEnterPrompt(ctx, PcColour::Green);
  }

  WaitForEnter(ctx, [&] {
    if (++colourCounter == 13) colourCounter = 1;
    if (++spinnerCounter == 21) spinnerCounter = 1;

    MoveTo(ctx, kLeftSpinnerColumn, kPromptRow);
    SetColour(ctx, PcColour::White);
    Out(ctx, LeftSpinner(spinnerCounter));
    if (flash == 1) {
      SetColour(ctx, kFlashColour[colourCounter]);
      Out(ctx, " (Enter) ");
      SetColour(ctx, PcColour::White);
    } else {
      MoveTo(ctx, kRightSpinnerColumn, kPromptRow);
    }
    Out(ctx, RightSpinner(spinnerCounter));
  });
}

}  // namespace tovrix
