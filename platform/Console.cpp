/*
 * Applies a change to the screen model first and then tells the display, which so gets the model
 * in its new state. Text goes on through OnText together with its bytes; clears, cursor moves,
 * colours and scrolls go through OnChange, which passes the model alone. With no display the model
 * is still kept up to date.
 */
#include "platform/Console.h"

namespace tovrix {

Console::Console(std::unique_ptr<ConsoleDisplay> display) : display_(std::move(display)) {}

Console::~Console() { Finish(); }

void Console::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  screen_.Write(bytes);
  if (display_) display_->OnText(bytes, screen_);
}

void Console::Clear() {
  screen_.Clear();
  if (display_) display_->OnChange(screen_);
}

void Console::ClearEol() {
  screen_.ClearEol();
  if (display_) display_->OnChange(screen_);
}

void Console::GotoXY(int col, int row) {
  screen_.GotoXY(col, row);
  if (display_) display_->OnChange(screen_);
}

void Console::SetForeground(uint8_t colour) {
  screen_.SetForeground(colour);
  if (display_) display_->OnChange(screen_);
}

void Console::SetBackground(uint8_t colour) {
  screen_.SetBackground(colour);
  if (display_) display_->OnChange(screen_);
}

void Console::SetAttr(uint8_t attr) {
  screen_.SetAttr(attr);
  if (display_) display_->OnChange(screen_);
}

void Console::ScrollUp(int top, int bottom) {
  screen_.ScrollUp(top, bottom);
  if (display_) display_->OnChange(screen_);
}

void Console::ScrollDown(int top, int bottom) {
  screen_.ScrollDown(top, bottom);
  if (display_) display_->OnChange(screen_);
}

void Console::Flush() {
  if (display_) display_->Flush(screen_);
}

// finished_ is set before the display is called, so the destructor does nothing after an explicit
// Finish.
void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  if (display_) display_->Finish(screen_);
}

}  // namespace tovrix
