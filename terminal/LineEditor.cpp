#include "terminal/LineEditor.h"

#include <algorithm>
#include <cstring>

#include "platform/Console.h"
#include "terminal/Ending.h"
#include "terminal/Keys.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"

namespace tovrix {

namespace {
constexpr uint8_t kBel = 7;

// From a time of day to the next change of its second, at least a millisecond.
unsigned MsToNextSecond(const TimeOfDay& t) {
  const unsigned into = t.hundredths * 10u;
  return into < 1000 ? 1000 - into : 1;
}

// The last byte of the arrow, Home and End keys the caller's terminal sends.
bool MoveKeyFinal(uint8_t key) {
  return key == 'A' || key == 'B' || key == 'C' || key == 'D' || key == 'H' || key == 'K';
}

// The next of the caller's keys that the caller's terminal has already sent along
// with the one before: the key translator hands a key's sequence on whole, so its
// rest is there at once. A key typed after it is not, and counts on its own.
bool TakeFollowingKey(Context& ctx, uint8_t& key) {
  key = 0;
  return ctx.port().PortKeyDueMs(ctx.line.PortIndex) == 0 && PollRemoteKey(ctx, key);
}

// The caller's key of this pass for the editor, 0 for none. ESC, or ESC [,
// followed at once by A, B, C, D, H or K is a key a typed answer has no use for
// (the arrows, Home, End), and is dropped whole; ESC alone is dropped too. The
// bytes of anything else are typed keys: ESC [ and then x types "[x", the second
// of them carried over to the next pass, as is an ESC that starts afresh.
uint8_t CallerKey(Context& ctx, uint8_t& carried) {
  uint8_t key = carried;
  carried = 0;
  if (key == 0) PollRemoteKey(ctx, key);
  if (key != kKeyEsc) return key;
  uint8_t next = 0;
  if (!TakeFollowingKey(ctx, next) || MoveKeyFinal(next)) return 0;
  if (next == kKeyEsc) {
    carried = next;
    return 0;
  }
  if (next != '[') return next;
  uint8_t last = 0;
  if (TakeFollowingKey(ctx, last) && MoveKeyFinal(last)) return 0;
  carried = last;
  return '[';
}
}  // namespace

void ClearEditLine(EditLine& line) { line.length = 0; }

int8_t EditLineLength(const EditLine& line) { return line.length; }

void InsertEditChar(EditLine& line, char c, int8_t position) {
  const int len = line.length < 0 ? 0 : line.length;
  if (len >= EditLine::kRoom) return;
  // Positions outside the line would write past it; they are ignored.
  if (position < 1 || position > len + 1) return;
  const int at = position - 1;
  std::memmove(line.chars + at + 1, line.chars + at, static_cast<size_t>(len - at));
  line.chars[at] = c;
  line.length = static_cast<int8_t>(len + 1);
}

void DeleteEditChar(EditLine& line, int8_t position) {
  const int len = line.length;
  if (len <= 0) return;
  if (position < 1 || position > len) return;
  const int at = position - 1;
  std::memmove(line.chars + at, line.chars + at + 1, static_cast<size_t>(len - at - 1));
  line.length = static_cast<int8_t>(len - 1);
}

std::string ReadLine(Context& ctx, uint8_t size) {
  size = std::min<uint8_t>(size, EditLine::kRoom);
  const uint16_t limit = ctx.host.InactivityTimeout();
  // Wide enough that every limit up to 65535 seconds is reached; the count never
  // passes the limit because the loop leaves when it gets there.
  uint32_t elapsed = 0;
  uint8_t position = 0;
  uint8_t key = 0;
  uint8_t carried = 0;  // a caller's key taken early, for the next pass
  EditLine line;
  ClearEditLine(line);

  uint8_t lastSecond = 0;
  if (limit > 0) lastSecond = ctx.clock().Now().second;

  const auto timedOut = [&] { return limit > 0 && elapsed == limit; };

  for (;;) {
    if (limit > 0) {
      const uint8_t second = ctx.clock().Now().second;
      if (second != lastSecond) {
        lastSecond = second;
        ++elapsed;
        const uint32_t share = 100u / limit;
        if (elapsed * share >= 80 && elapsed % 5 == 0) {
          if (ctx.line.LocalMode) {
            ctx.console().Write("\a");
            ctx.console().Flush();
          } else {
            SendChar(ctx, kBel);
          }
        }
      }
    }

    if (!ctx.line.LocalMode) {
      key = CallerKey(ctx, carried);
      if (!(key == kKeyBs || key == kKeyCr || (key >= 32 && key <= 126))) key = 0;
    }

    if (key != 0 || ctx.keyboard().KeyPressed()) {
      // A local key wins over the caller's key of the same pass.
      if (ctx.keyboard().KeyPressed()) {
        key = ctx.keyboard().ReadKey();
        // An extended key (an arrow, Home, a function key) types nothing: its scan
        // code goes with it.
        if (key == 0 && ctx.keyboard().KeyPressed()) ctx.keyboard().ReadKey();
      }

      if (key == 0) {
        // Nothing to type.
      } else if (key == kKeyBs) {
        if (position > 0) {
          DeleteEditChar(line, static_cast<int8_t>(position));
          --position;
          Out(ctx, "\b \b");
        }
      } else if (key == kKeyCr) {
        OutLn(ctx, "");
      } else if (EditLineLength(line) < static_cast<int>(size) - 1) {
        ++position;
        InsertEditChar(line, static_cast<char>(key), static_cast<int8_t>(position));
        Out(ctx, std::string(1, static_cast<char>(key)));
      }
      if (key != kKeyCr) key = 0;
    }

    CheckCarrier(ctx);
    // The count and the bells look at the clock's second, so the next change of it
    // is this loop's deadline; without a limit only keys matter. A pass that ends
    // the loop does not wait at all, nor does one with a caller's key carried over.
    const bool ending = key == kKeyCr || timedOut();
    if (ending || carried != 0)
      GiveTimeSlice(ctx, 0);
    else if (limit > 0)
      GiveTimeSlice(ctx, MsToNextSecond(ctx.clock().Now()));
    else
      GiveTimeSlice(ctx);
    if (ending) break;
  }

  if (timedOut()) {
    OutLn(ctx, "");
    Out(ctx, "Looks like you fell asleep!");
    OutLn(ctx, "User fell alseep, logged out.");
    EndSession(ctx, EndReason::Inactivity);
  }
  return EditLineLength(line) > 0 ? line.Text() : std::string(" ");
}

}  // namespace tovrix
