#include <cstdint>
#include <string>

#include "terminal/EnterPrompts.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

constexpr int kWindow = 21;
constexpr uint8_t kFirstFrame = 44;
constexpr uint8_t kLastFrame = 43;

const std::string& Strip() {
  static const std::string strip = std::string(20, '.') + "Press (Enter)" + std::string(30, '.');
  return strip;
}

// Strip index (0-based) of the space between "Press" and "(Enter)".
constexpr size_t kGapIndex = 25;

uint8_t RunColour(size_t index) {
  const char c = Strip()[index];
  if (c == '.') return 7;
  if (c == '(' || c == ')') return 3;
  if (index >= 20 && index <= kGapIndex) return 10;  // "Press" and the space after it
  return 11;                                         // "Enter"
}

void DrawWindow(Context& ctx, uint8_t frame) {
  const size_t start = static_cast<size_t>(kFirstFrame - frame) - 1;
  const std::string window = Strip().substr(start, kWindow);
  if (!ctx.S.AnsiOn) {
    Out(ctx, window);
    return;
  }
  size_t i = 0;
  while (i < window.size()) {
    const uint8_t colour = RunColour(start + i);
    size_t j = i + 1;
    while (j < window.size() && RunColour(start + j) == colour) ++j;
    // A window that begins at the gap writes its space in the colour of the "[".
    if (!(i == 0 && start == kGapIndex)) SetColour(ctx, colour);
    Out(ctx, window.substr(i, j - i));
    i = j;
  }
}

}  // namespace

void WaitEnterMarquee(Context& ctx) {
  const uint8_t scroll = ctx.Colours.ENTER_SCROLL;
  uint8_t frame = kFirstFrame;
  uint8_t lastLocal = 0;

  SetColour(ctx, 15);
  Out(ctx, "\r");
  if (scroll == 0) {
    // The still prompt: the caller gets the colours only.
    WriteStillEnterPrompt(ctx, 10);
  }

  for (;;) {
    if (ctx.keyboard().KeyPressed()) lastLocal = ctx.keyboard().ReadKey();
    uint8_t callerKey = 0;
    PollRemoteKey(ctx, callerKey);

    if (scroll == 1) {
      SetColour(ctx, 15);
      Out(ctx, "[");
      if (--frame == 0) frame = kLastFrame;
      DrawWindow(ctx, frame);
      SetColour(ctx, 15);
      Out(ctx, "]\r");
    }

    CheckCarrier(ctx);
    // The frame's pause is this loop's wait; a time slice on top would stretch
    // the 50 ms frame.
    Delay(ctx, 50);
    if (callerKey == kKeyCr || lastLocal == kKeyCr) return;
  }
}

}  // namespace tovrix
