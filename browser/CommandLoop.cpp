#include "browser/CommandLoop.h"

#include <optional>
#include <string>

#include "browser/BrowserState.h"
#include "browser/Commands.h"
#include "browser/Header.h"
#include "browser/InfoPager.h"
#include "browser/KeyTable.h"
#include "browser/ListWindow.h"
#include "browser/Rows.h"
#include "browser/SaveQuestion.h"
#include "browser/ScreenLayout.h"
#include "hostdata/Catalogue.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Ending.h"
#include "terminal/Keys.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "terminal/Screen.h"
#include "visit/Text.h"

namespace tovrix {

// An empty list (Last = 255) gets the header and an empty window. Every key that
// acts on a conference (the moves, Space, Enter, I, K, N, G) then does nothing, the
// redraws draw no rows, and Q ends without a save question since nothing could
// change. No position beyond the list is ever read.

namespace {

class KeyLoop {
 public:
  explicit KeyLoop(Browser& b) : b_(b), ctx_(b.ctx) {}

  void Run() {
    LoadWorkingArrays(ctx_);
    if (HasList())
      DrawFirstScreen(b_);
    else
      DrawEmptyScreen(b_);
    if (!ctx_.line.LocalMode) ctx_.port().PortFlushReceive(ctx_.line.PortIndex);

    bool quit = false;
    do {
      uint8_t key = 0;
      const bool remote = PollRemoteKey(ctx_, key);
      if (remote || ctx_.keyboard().KeyPressed()) {
        // A local key wins over the caller's key of the same pass.
        if (ctx_.keyboard().KeyPressed()) {
          key = ctx_.keyboard().ReadKey();
          if (key == 0) key = ExtendedKey();
        }
        quit = Dispatch(UpperAscii(key));
      }
      CheckCarrier(ctx_);
      // The loop acts on keys alone: it sleeps until the next one, except after
      // the Q that ends it.
      GiveTimeSlice(ctx_, quit ? std::optional<unsigned>(0) : std::nullopt);
    } while (!quit);

    SaveChanges(ctx_);
  }

 private:
  bool HasList() const { return ctx_.conferences.Last != kEmptyList; }

  // Up, Down and Home act at once and leave no key; End becomes the caller's
  // ESC "[" "K" so that the table treats both alike.
  uint8_t ExtendedKey() {
    if (!ctx_.keyboard().KeyPressed()) return 0;
    switch (ctx_.keyboard().ReadKey()) {
      case kScanUp:
        if (HasList()) CursorUp(b_);
        break;
      case kScanDown:
        if (HasList()) CursorDown(b_, RowChange::None);
        break;
      case kScanHome:
        if (HasList()) DrawWindow(b_, 0, std::nullopt, Direction::Downward);
        break;
      case kScanEnd: prefix_ = KeyPrefix::Csi; return 'K';
      default: break;
    }
    return 0;
  }

  // Acts on one key by the table; true for the key that ends the loop.
  bool Dispatch(uint8_t key) {
    const KeyRule* rule = FindKeyRule(key, prefix_);
    if (rule == nullptr) return false;
    const bool wasLevel1 = ctx_.display.DetailLevel == 1;
    Act(rule->action);
    prefix_ = PrefixAfter(*rule, prefix_, wasLevel1);
    return rule->action == KeyAction::Quit;
  }

  void Act(KeyAction action) {
    CallerDisplay& d = ctx_.display;
    switch (action) {
      case KeyAction::None:
      case KeyAction::Quit: break;
      case KeyAction::CursorUp:
        if (HasList()) CursorUp(b_);
        break;
      case KeyAction::CursorDown:
        if (HasList()) CursorDown(b_, RowChange::None);
        break;
      case KeyAction::Home:
        if (HasList()) DrawWindow(b_, 0, std::nullopt, Direction::Downward);
        break;
      case KeyAction::End: End(); break;
      case KeyAction::Help:
        ShowHelp(ctx_);
        RedrawScreen(b_);
        break;
      case KeyAction::Keyword:
        if (HasList()) AskKeyword(b_);
        break;
      case KeyAction::Goto:
        if (HasList()) GotoPosition(b_);
        break;
      case KeyAction::SearchNext:
        if (!HasList()) break;
        if (b_.cursor.Keyword.empty())
          ShowStatus(b_, "No keyword");
        else
          SearchNext(b_);
        break;
      case KeyAction::EditLastRead:
        if (!HasList()) break;
        if (IsMember(ctx_, ConfAt(ctx_, b_.cursor.Current)))
          EditLastRead(b_);
        else
          ShowStatus(b_, "Non-member");
        break;
      case KeyAction::JoinOrResign:
        if (HasList()) JoinOrResign();
        break;
      case KeyAction::Info:
        if (HasList()) Info();
        break;
      case KeyAction::ToggleLastMsg:
        d.ShowLastMsg = !d.ShowLastMsg;
        RedrawScreen(b_);
        break;
      case KeyAction::ToggleConfNumbers:
        d.ShowConfNumbers = !d.ShowConfNumbers;
        MoveTo(ctx_, layout::kCounterBoxColumn, layout::kRuleRow);
        DrawCounterBox(ctx_, Show::IfOn);
        ShowPosition(ctx_, b_.cursor.Current, Show::IfOn, layout::kRuleRow);
        MoveTo(ctx_, 1, b_.cursor.CursorRow);
        break;
      case KeyAction::ScrollLock: ToggleScrollLock(b_); break;
      case KeyAction::Redraw: RedrawScreen(b_); break;
      case KeyAction::Level1:
        d.AnsiOn = false;
        d.DetailLevel = 1;
        ClearScreen(ctx_);
        PlainLightGrey(ctx_);
        RedrawScreen(b_);
        break;
      case KeyAction::Level2: DetailLevel(2); break;
      case KeyAction::Level3: DetailLevel(3); break;
    }
  }

  void End() {
    if (!HasList()) return;
    if (ctx_.display.ScrollAllowed)
      DrawWindow(b_, ctx_.conferences.Last, std::nullopt, Direction::Upward);
    else
      ShowStatus(b_, "Scroll Lock");
  }

  void JoinOrResign() {
    const uint8_t p = b_.cursor.Current;
    if (!NotObligatoryAt(ctx_, p)) {
      ShowStatus(b_, "Obligatory");
      return;
    }
    const uint8_t c = ConfAt(ctx_, p);
    if (c >= kConfCount) return;  // no working slot to keep a membership in
    uint16_t& word = ctx_.conferences.LastRead[c];
    if (word != kNotMember) {
      word = kNotMember;
    } else {
      // Joining again gives back the number the caller had at start-up.
      const uint16_t stored = ctx_.user.LastReadMsg(c);
      word = stored == kNotMember ? 0 : stored;
    }
    CursorDown(b_, RowChange::Changed);
  }

  void Info() {
    const std::string base = "BL" + std::to_string(ConfAt(ctx_, b_.cursor.Current)) + "C0";
    if (ShowInfoFile(ctx_, base))
      RedrawScreen(b_);
    else
      ShowStatus(b_, "Info n/a");
  }

  void DetailLevel(uint8_t level) {
    CallerDisplay& d = ctx_.display;
    const bool fromPlain = d.DetailLevel == 1;
    d.AnsiOn = ctx_.user.AnsiColour() != 0;
    d.DetailLevel = level;
    if (fromPlain) RedrawScreen(b_);
    // Levels 2 and 3 differ only in the cursor's row.
    if (HasList()) {
      MoveTo(ctx_, 1, b_.cursor.CursorRow);
      DrawRow(ctx_, b_.cursor.Current, b_.cursor.CursorRow, Marker::Cursor);
    }
  }

  Browser& b_;
  Context& ctx_;
  KeyPrefix prefix_ = KeyPrefix::Empty;
};

}  // namespace

void CommandLoop(Browser& b) { KeyLoop(b).Run(); }

}  // namespace tovrix
