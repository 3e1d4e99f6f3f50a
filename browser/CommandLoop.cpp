#include "browser/CommandLoop.h"

#include <string>

#include "browser/Commands.h"
#include "browser/Header.h"
#include "browser/ListWindow.h"
#include "browser/Rows.h"
#include "hostdata/Catalogue.h"
#include "hostdata/InfoFiles.h"
#include "hostdata/SaveUser.h"
#include "platform/Console.h"
#include "session/Text.h"
#include "terminal/EnterPrompts.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

// An empty list (Last = 255) gets the header and an empty window. Every key that
// acts on a conference (the moves, Space, Enter, I, K, N, G) then does nothing, the
// redraws draw no rows, and Q ends without a save question since nothing could
// change. No position beyond the list is ever read.

namespace {

const std::string kEscPrefix = "\x1b";
const std::string kCsiPrefix = "\x1b[";

// Local extended keys: the second code after a 0.
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanEnd = 79;

class Browser {
 public:
  explicit Browser(Context& ctx) : ctx_(ctx), s_(ctx.S) {}

  void Run() {
    LoadWorkingArrays(ctx_);
    if (HasList())
      DrawFirstScreen(ctx_);
    else
      DrawEmptyScreen();
    if (!s_.LocalMode) ctx_.port().PortFlushReceive(s_.PortIndex);

    uint8_t key = 0;
    do {
      key = 0;
      const bool remote = PollRemoteKey(ctx_, key);
      if (remote || ctx_.keyboard().KeyPressed()) {
        // A local key wins over the caller's key of the same pass.
        if (ctx_.keyboard().KeyPressed()) {
          key = ctx_.keyboard().ReadKey();
          if (key == 0) key = ExtendedKey();
        }
        key = UpperAscii(key);
        Dispatch(key);
      }
      if (key != 'Q') key = 0;
      CheckCarrier(ctx_);
      GiveTimeSlice(ctx_);
    } while (key != 'Q');

    SaveChanges(ctx_);
  }

 private:
  bool HasList() const { return s_.Last != kEmptyList; }

  void DrawEmptyScreen() {
    DrawHeader(ctx_);
    const uint8_t bottom = WindowBottom(ctx_);
    MoveTo(ctx_, 1, 4);
    ClearEol(ctx_);
    for (int row = 5; row <= bottom; ++row) {
      Out(ctx_, "\r\n");
      ClearEol(ctx_);
    }
    s_.Current = 0;
    s_.CursorRow = 4;
    MoveTo(ctx_, 1, 4);
  }

  void Redraw() {
    if (HasList())
      RedrawScreen(ctx_);
    else
      DrawEmptyScreen();
  }

  // Up, Down and Home act at once and leave no key; End becomes the caller's
  // ESC "[" "K" so that the table treats both alike.
  uint8_t ExtendedKey() {
    if (!ctx_.keyboard().KeyPressed()) return 0;
    switch (ctx_.keyboard().ReadKey()) {
      case kScanUp:
        if (HasList()) CursorUp(ctx_);
        break;
      case kScanDown:
        if (HasList()) CursorDown(ctx_, false);
        break;
      case kScanHome:
        if (HasList()) DrawWindow(ctx_, 0, kNoTarget, false);
        break;
      case kScanEnd:
        prefix_ = kCsiPrefix;
        return 'K';
      default:
        break;
    }
    return 0;
  }

  void Dispatch(uint8_t key) {
    const bool csi = prefix_ == kCsiPrefix;
    switch (key) {
      case kKeyEsc:
        prefix_ = kEscPrefix;
        break;
      case '[':
        prefix_ = prefix_ == kEscPrefix ? kCsiPrefix : "";
        break;
      case 'A':
        if (!csi) break;
        if (HasList()) CursorUp(ctx_);
        prefix_.clear();
        break;
      case 'B':
        if (!csi) break;
        if (HasList()) CursorDown(ctx_, false);
        prefix_.clear();
        break;
      case 'H':
        if (csi) {
          if (HasList()) DrawWindow(ctx_, 0, kNoTarget, false);
        } else {
          ShowHelp(ctx_);
          Redraw();
        }
        prefix_.clear();
        break;
      case 'K':
        if (csi) {
          End();
          prefix_.clear();
        } else if (HasList()) {
          AskKeyword(ctx_);
        }
        break;
      case 'G':
        if (HasList()) GotoPosition(ctx_);
        break;
      case 'N':
        if (!HasList()) break;
        if (s_.Keyword.empty())
          ShowStatus(ctx_, "No keyword");
        else
          SearchNext(ctx_);
        break;
      case '\r':
        if (!HasList()) break;
        if (IsMember())
          EditLastRead(ctx_);
        else
          ShowStatus(ctx_, "Non-member");
        break;
      case ' ':
        if (HasList()) JoinOrResign();
        break;
      case 'I':
        if (HasList()) Info();
        prefix_.clear();
        break;
      case 'L':
        s_.ShowLastMsg = !s_.ShowLastMsg;
        Redraw();
        break;
      case 'U':
        s_.ShowConfNumbers = !s_.ShowConfNumbers;
        MoveTo(ctx_, 70, 3);
        DrawCounterBox(ctx_, false);
        ShowPosition(ctx_, s_.Current, false);
        MoveTo(ctx_, 1, s_.CursorRow);
        break;
      case 'O':
        ToggleScrollLock(ctx_);
        break;
      case 'R':
        Redraw();
        break;
      case '1':
        s_.AnsiOn = false;
        s_.DetailLevel = 1;
        ClearScreen(ctx_);
        SendText(ctx_, "\x1b[0;37m");
        ctx_.console().SetForeground(7);
        Redraw();
        prefix_.clear();
        break;
      case '2':
      case '3':
        DetailLevel(static_cast<uint8_t>(key - '0'));
        break;
      default:
        break;
    }
  }

  void End() {
    if (!HasList()) return;
    if (s_.ScrollAllowed)
      DrawWindow(ctx_, s_.Last, kNoTarget, true);
    else
      ShowStatus(ctx_, "Scroll Lock");
  }

  bool IsMember() const {
    const uint8_t c = ConfAt(ctx_, s_.Current);
    return c < kConfCount && ctx_.Cat.LastRead[c] != kNotMember;
  }

  void JoinOrResign() {
    if (!NotObligatoryAt(ctx_, s_.Current)) {
      ShowStatus(ctx_, "Obligatory");
      return;
    }
    const uint8_t c = ConfAt(ctx_, s_.Current);
    if (c >= kConfCount) return;  // no working slot to keep a membership in
    uint16_t& word = ctx_.Cat.LastRead[c];
    if (word != kNotMember) {
      word = kNotMember;
    } else {
      // Joining again gives back the number the caller had at start-up.
      const uint16_t stored = ctx_.User.LastReadMsg(c);
      word = stored == kNotMember ? 0 : stored;
    }
    CursorDown(ctx_, true);
  }

  void Info() {
    const std::string base = "BL" + std::to_string(ConfAt(ctx_, s_.Current)) + "C0";
    if (ShowInfoFile(ctx_, base))
      RedrawScreen(ctx_);
    else
      ShowStatus(ctx_, "Info n/a");
  }

  void DetailLevel(uint8_t level) {
    const bool fromPlain = s_.DetailLevel == 1;
    s_.AnsiOn = ctx_.User.AnsiColour() != 0;
    s_.DetailLevel = level;
    if (fromPlain) {
      Redraw();
      prefix_.clear();
    }
    // Levels 2 and 3 differ only in the cursor's row.
    if (HasList()) {
      MoveTo(ctx_, 1, s_.CursorRow);
      DrawRow(ctx_, true);
    }
  }

  Context& ctx_;
  Session& s_;
  std::string prefix_;  // a pending ANSI key sequence: empty, ESC or ESC "["
};

}  // namespace

void CommandLoop(Context& ctx) { Browser(ctx).Run(); }

}  // namespace tovrix
