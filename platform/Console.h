// The local console: the screen model plus the display that shows it to the sysop.
// Every write lands in the model first; the display is told afterwards. A display
// may be none (tests, the stdio port), a headless writer (stdout is not a terminal)
// or a terminal renderer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ScreenModel.h"

namespace tovrix {

class ConsoleDisplay {
 public:
  virtual ~ConsoleDisplay() = default;
  // Bytes written at the cursor, as the model took them (CR, LF, BS, BEL included).
  virtual void OnText(std::string_view bytes, const ScreenModel& screen) = 0;
  // Any change that is not plain text: clears, cursor moves, colours, scrolls.
  virtual void OnChange(const ScreenModel& screen) = 0;
  // Brings the display up to date with the model.
  virtual void Flush(const ScreenModel& screen) = 0;
  // The program ends: leave the last screen readable and the terminal as found.
  virtual void Finish(const ScreenModel& screen) = 0;
};

class Console {
 public:
  explicit Console(std::unique_ptr<ConsoleDisplay> display = nullptr);
  ~Console();

  void Write(std::string_view bytes);
  void Clear();
  void ClearEol();
  void GotoXY(int col, int row);
  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);
  uint8_t Attr() const { return screen_.Attr(); }
  void SetAttr(uint8_t attr);
  void ScrollUp(int top, int bottom);
  void ScrollDown(int top, int bottom);
  int WhereY() const { return screen_.CursorY(); }
  void Flush();
  // Idempotent; called on every way out of the program.
  void Finish();

  const ScreenModel& Screen() const { return screen_; }

 private:
  ScreenModel screen_;
  std::unique_ptr<ConsoleDisplay> display_;
  bool finished_ = false;
};

}  // namespace tovrix
