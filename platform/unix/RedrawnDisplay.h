// A display that draws the screen model afresh when it is flushed: between
// flushes it only notes that something changed, and how many bells rang (the
// model counts a BEL; a terminal has to ring it).
#pragma once

#include <string_view>

#include "platform/Console.h"

namespace tovrix {

class RedrawnDisplay : public ConsoleDisplay {
 public:
  void OnText(std::string_view bytes, const ScreenModel&) override {
    dirty_ = true;
    for (char b : bytes)
      if (b == '\a') ++bells_;
  }
  void OnChange(const ScreenModel&) override { dirty_ = true; }

 protected:
  bool dirty_ = true;
  int bells_ = 0;
};

}  // namespace tovrix
