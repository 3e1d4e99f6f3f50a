#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/EnterPrompts.h"
#include "terminal/Ending.h"
#include "terminal/Keys.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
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

PcColour RunColour(size_t index) {
  const char c = Strip()[index];
  if (c == '.') return PcColour::LightGrey;
  if (c == '(' || c == ')') return PcColour::Cyan;
  // "Press" and the space after it, then "Enter".
  if (index >= 20 && index <= kGapIndex) return PcColour::LightGreen;
  return PcColour::LightCyan;
}

void DrawFrameWindow(Context& ctx, uint8_t frame) {
  const size_t start = static_cast<size_t>(kFirstFrame - frame) - 1;
  // A view into the strip: a frame goes out every 50 ms of a prompt, unallocated.
  const std::string_view window = std::string_view(Strip()).substr(start, kWindow);
  if (!ctx.display.AnsiOn) {
    Out(ctx, window);
    return;
  }
  size_t i = 0;
  while (i < window.size()) {
    const PcColour colour = RunColour(start + i);
    size_t j = i + 1;
    while (j < window.size() && RunColour(start + j) == colour) ++j;
    // A window that begins at the gap writes its space in the colour of the "[".
    if (!(i == 0 && start == kGapIndex)) SetColour(ctx, colour);
    Out(ctx, window.substr(i, j - i));
    i = j;
  }
}

}  // namespace

void WaitForEnter(Context& ctx, const std::function<void()>& drawFrame) {
  uint8_t lastLocal = 0;
  for (;;) {
    if (ctx.keyboard().KeyPressed()) lastLocal = ctx.keyboard().ReadKey();
    uint8_t callerKey = 0;
    PollRemoteKey(ctx, callerKey);
    drawFrame();
    CheckCarrier(ctx);
    Delay(ctx, 50);
    if (callerKey == kKeyCr || lastLocal == kKeyCr) return;
  }
}

void WaitEnterMarquee(Context& ctx) {
  const uint8_t scroll = ctx.colours.EnterScroll;
  uint8_t frame = kFirstFrame;

  SetColour(ctx, PcColour::White);
  Out(ctx, "\r");
  if (scroll == 0) {
    // The still prompt: the caller gets the colours only.
    WriteStillEnterPrompt(ctx, PcColour::LightGreen);
  }

  if (scroll != 1) {
    WaitForEnter(ctx, [] {});
    return;
  }
  // Two references only: the frame function then lives inside std::function,
  // with no allocation for each prompt.
  WaitForEnter(ctx, [&ctx, &frame] {
    SetColour(ctx, PcColour::White);
    Out(ctx, "[");
    if (--frame == 0) frame = kLastFrame;
    DrawFrameWindow(ctx, frame);
    SetColour(ctx, PcColour::White);
    Out(ctx, "]\r");
  });
}

}  // namespace tovrix
