// The console when standard output is no terminal (a log, a pipe): the characters
// written, in order, as UTF-8 text; CR, LF, BS and BEL as themselves. Cursor moves,
// clears, colours and scrolls leave no trace.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Console.h"
#include "platform/unix/ConsoleWriter.h"

namespace tovrix {

class HeadlessDisplay : public ConsoleDisplay {
 public:
  // Text that a stuck console could not take, beyond this much, is left out.
  static constexpr size_t kMaxBacklog = 65536;
  // Stands where text was left out; it comes out once the console takes text again.
  static constexpr const char* kLeftOut =
      "\r\n[local screen output left out: the console did not take it]\r\n";

  using Sink = std::function<void(const std::string&)>;
  // Hands every flushed text to sink.
  explicit HeadlessDisplay(Sink sink) : sink_(std::move(sink)) {}
  // Writes to a console that may stop taking output.
  explicit HeadlessDisplay(std::unique_ptr<ConsoleWriter> writer) : writer_(std::move(writer)) {}

  void OnText(std::string_view bytes, const ScreenModel& screen) override;
  void OnChange(const ScreenModel&) override {}
  void Flush(const ScreenModel& screen) override;
  void Finish(const ScreenModel& screen) override;

  // The UTF-8 form of console bytes.
  static void Translate(std::string_view bytes, std::string& out);

 private:
  void Deliver(const std::string& text);

  Sink sink_;
  std::unique_ptr<ConsoleWriter> writer_;
  std::string pending_;
};

// A headless display writing to a descriptor (standard output).
std::unique_ptr<ConsoleDisplay> MakeHeadlessDisplay(int fd);

}  // namespace tovrix
