#include "platform/unix/HeadlessDisplay.h"

#include "platform/CodePage.h"

namespace tovrix {

namespace {
// Enough for several screens; beyond it the text goes out without waiting for Flush.
constexpr size_t kFlushAt = 16384;
}  // namespace

void HeadlessDisplay::Translate(std::string_view bytes, std::string& out) {
  for (unsigned char b : bytes) {
    if (b == '\r' || b == '\n' || b == '\b' || b == 7) {
      out.push_back(static_cast<char>(b));
    } else {
      AppendUtf8(out, CodePageToUnicode(b));
    }
  }
}

void HeadlessDisplay::OnText(std::string_view bytes, const ScreenModel& screen) {
  Translate(bytes, pending_);
  if (pending_.size() >= kFlushAt) Flush(screen);
}

void HeadlessDisplay::Flush(const ScreenModel&) {
  if (pending_.empty()) {
    // Text still waiting for a slow console goes on as it takes it.
    if (writer_ && writer_->Backlog() > 0) writer_->Send();
    return;
  }
  std::string out;
  out.swap(pending_);
  Deliver(out);
}

void HeadlessDisplay::Finish(const ScreenModel& screen) {
  Flush(screen);
  if (writer_) writer_->Drain();
}

void HeadlessDisplay::Deliver(const std::string& text) {
  if (!writer_) {
    if (sink_) sink_(text);
    return;
  }
  writer_->Append(text);
  if (writer_->Backlog() > kMaxBacklog) {
    // The console has not kept up for a long while: what it missed is left out,
    // and a line says so where the gap is.
    writer_->Discard();
    writer_->Append(kLeftOut);
  }
  writer_->Send();
}

std::unique_ptr<ConsoleDisplay> MakeHeadlessDisplay(int fd) {
  return std::make_unique<HeadlessDisplay>(std::make_unique<ConsoleWriter>(fd));
}

}  // namespace tovrix
