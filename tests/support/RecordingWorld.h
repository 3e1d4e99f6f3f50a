// A fake world whose local console also keeps a transcript of every byte written to
// it, so that texts can still be checked after the screen was cleared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "terminal/FileMessages.h"
#include "tests/support/FakeWorld.h"

namespace tovrix::testing {

class RecordingDisplay : public ConsoleDisplay {
 public:
  explicit RecordingDisplay(std::string& out) : out_(out) {}
  void OnText(std::string_view bytes, const ScreenModel&) override { out_ += bytes; }
  void OnChange(const ScreenModel&) override {}
  void Flush(const ScreenModel&) override {}
  void Finish(const ScreenModel&) override {}

 private:
  std::string& out_;
};

struct RecordingWorld {
  FakeClock clock;
  FakeFileSystem files{clock};
  FakePort port{clock};
  FakeKeyboard keyboard{clock};
  std::string transcript;
  Console console{std::make_unique<RecordingDisplay>(transcript)};
  FakeDiagnosticLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  FileMessages fileMessages{ctx};

  RecordingWorld() { ctx.fileEvents = &fileMessages; }

  const ScreenModel& screen() const { return console.Screen(); }

  // The transcript cut into lines at CR LF.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = transcript.find("\r\n"); at != std::string::npos;
         at = transcript.find("\r\n", start)) {
      out.push_back(transcript.substr(start, at - start));
      start = at + 2;
    }
    if (start < transcript.size()) out.push_back(transcript.substr(start));
    return out;
  }
  bool Said(const std::string& text) const { return transcript.find(text) != std::string::npos; }
};

}  // namespace tovrix::testing
