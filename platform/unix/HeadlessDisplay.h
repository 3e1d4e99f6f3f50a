// The console when standard output is no terminal (a log, a pipe): the characters
// written, in order, as UTF-8 text; CR, LF, BS and BEL as themselves. Cursor moves,
// clears, colours and scrolls leave no trace.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Console.h"

namespace tovrix {

class HeadlessDisplay : public ConsoleDisplay {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit HeadlessDisplay(Sink sink) : sink_(std::move(sink)) {}

  void OnText(const std::string& bytes, const ScreenModel& screen) override;
  void OnChange(const ScreenModel&) override {}
  void Flush(const ScreenModel& screen) override;
  void Finish(const ScreenModel& screen) override { Flush(screen); }

  // The UTF-8 form of console bytes.
  static void Translate(const std::string& bytes, std::string& out);

 private:
  Sink sink_;
  std::string pending_;
};

// A headless display writing to a descriptor (standard output).
std::unique_ptr<ConsoleDisplay> MakeHeadlessDisplay(int fd);

// Writes all of the bytes to fd, riding out EINTR, partial writes and a
// non-blocking descriptor; gives up on a real error (a closed log is no reason to
// stop the visit).
void WriteAllToFd(int fd, const std::string& bytes);

}  // namespace tovrix
