#include "platform/unix/HeadlessDisplay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Cp437.h"

namespace tovrix {

namespace {
// Enough for several screens; beyond it the text goes out without waiting for Flush.
constexpr size_t kFlushAt = 16384;
}  // namespace

void HeadlessDisplay::Translate(const std::string& bytes, std::string& out) {
  for (unsigned char b : bytes) {
    if (b == '\r' || b == '\n' || b == '\b' || b == 7) {
      out.push_back(static_cast<char>(b));
    } else {
      AppendUtf8(out, CodePageToUnicode(b));
    }
  }
}

void HeadlessDisplay::OnText(const std::string& bytes, const ScreenModel& screen) {
  Translate(bytes, pending_);
  if (pending_.size() >= kFlushAt) Flush(screen);
}

void HeadlessDisplay::Flush(const ScreenModel&) {
  if (pending_.empty()) return;
  std::string out;
  out.swap(pending_);
  if (sink_) sink_(out);
}

void WriteAllToFd(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return;  // a reader that stopped reading
    } else {
      return;
    }
  }
}

std::unique_ptr<ConsoleDisplay> MakeHeadlessDisplay(int fd) {
  return std::make_unique<HeadlessDisplay>([fd](const std::string& s) { WriteAllToFd(fd, s); });
}

}  // namespace tovrix
