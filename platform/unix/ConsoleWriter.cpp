#include "platform/unix/ConsoleWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/unix/JobControl.h"
#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"

namespace tovrix {

namespace {

// No larger than the room a terminal or pipe has whenever poll reports it
// writable, so that a write on a blocking description cannot wait.
constexpr size_t kGatedChunk = 256;

}  // namespace

ConsoleWriter::ConsoleWriter(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return;  // no console: Gone
  if (S_ISREG(st.st_mode)) {
    fd_ = fd;
    kind_ = Kind::File;
    return;
  }
  if (S_ISSOCK(st.st_mode)) {
    fd_ = fd;
    kind_ = Kind::Socket;
    return;
  }
  // O_NONBLOCK on fd itself would reach the shell that shares it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    fd_ = own;
    ownFd_ = true;
    kind_ = Kind::Stream;
  } else if (errno != ENXIO) {  // ENXIO: a FIFO nobody has open for reading
    fd_ = fd;
    kind_ = Kind::Gated;
  }
  // A pipe whose reader has gone: nothing will ever read what is written.
  pollfd p{fd_, POLLOUT, 0};
  if (fd_ >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLERR)) Lose();
}

ConsoleWriter::~ConsoleWriter() {
  if (ownFd_) close(fd_);
}

void ConsoleWriter::Append(const std::string& bytes) {
  if (kind_ == Kind::Gone) return;
  if (head_ > 0 && head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  }
  buffer_ += bytes;
}

void ConsoleWriter::Discard() {
  buffer_.clear();
  head_ = 0;
}

void ConsoleWriter::Consume(size_t n) {
  head_ += n;
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ > 65536 && head_ > buffer_.size() / 2) {
    buffer_.erase(0, head_);
    head_ = 0;
  }
}

void ConsoleWriter::Lose() {
  kind_ = Kind::Gone;
  Discard();
}

bool ConsoleWriter::Gone() const { return kind_ == Kind::Gone; }

ConsoleWriter ConsoleWriter::ForHeldTerminal(int fd) {
  ConsoleWriter w(fd);
  w.held_ = true;
  return w;
}

ConsoleWriter::ConsoleWriter(ConsoleWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ownFd_(std::exchange(other.ownFd_, false)),
      held_(other.held_),
      kind_(std::exchange(other.kind_, Kind::Gone)),
      buffer_(std::move(other.buffer_)),
      head_(std::exchange(other.head_, 0)),
      stuck_(other.stuck_) {}

void ConsoleWriter::WriteNow() {
  if (held_ && Backlog() > 0) {
    const BackgroundWrite write(fd_);
    if (write.Allowed())
      WriteAvailable();
    else
      Discard();
    return;
  }
  WriteAvailable();
}

void ConsoleWriter::WriteAvailable() {
  while (Backlog() > 0) {
    const char* p = buffer_.data() + head_;
    size_t n = Backlog();
    ssize_t w = -1;
    switch (kind_) {
      case Kind::Gone: Discard(); return;
      case Kind::Stream:
      case Kind::File: w = write(fd_, p, n); break;
      case Kind::Socket: w = send(fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL); break;
      case Kind::Gated: {
        pollfd pf{fd_, POLLOUT, 0};
        if (poll(&pf, 1, 0) <= 0) return;
        if (pf.revents & (POLLERR | POLLHUP | POLLNVAL)) {
          Lose();
          return;
        }
        if (!(pf.revents & POLLOUT)) return;
        w = write(fd_, p, std::min(n, kGatedChunk));
        break;
      }
    }
    if (w > 0) {
      Consume(static_cast<size_t>(w));
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else if (w < 0 && kind_ == Kind::File &&
               (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
      // A full disk, or a file at the file-size limit, takes nothing; later text
      // may fit again (a log rotated by truncation).
      Discard();
      return;
    } else {
      Lose();  // a closed log or a terminal that hung up: no reason to stop the visit
      return;
    }
  }
}

bool ConsoleWriter::WaitAndWrite(int ms, OnHangUp onHangUp) {
  const bool endOnHangUp = onHangUp == OnHangUp::Stop;
  const int64_t end = MonotonicMs() + ms;
  while (Backlog() > 0) {
    const int64_t left = end - MonotonicMs();
    if (left <= 0) return false;
    pollfd set[2] = {{fd_, POLLOUT, 0}, {endOnHangUp ? HangUpWakeFd() : -1, POLLIN, 0}};
    const int n = poll(set, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return false;
    if (endOnHangUp && HangUpSignal() != 0) {
      WriteNow();
      return Backlog() == 0;
    }
    WriteNow();
  }
  return true;
}

bool ConsoleWriter::Send() {
  WriteNow();
  if (Backlog() == 0) {
    stuck_ = false;
    return true;
  }
  // A hang-up wakes every wait; this one would be cut short at once anyway.
  if (stuck_ || HangUpSignal() != 0) return false;
  if (WaitAndWrite(kWaitMs, OnHangUp::Stop)) return true;
  // A wait cut short by a hang-up proves nothing about the console.
  stuck_ = HangUpSignal() == 0;
  return false;
}

bool ConsoleWriter::Drain() {
  WriteNow();
  if (Backlog() == 0) return true;
  if (stuck_) return false;
  // The wake descriptor stays readable after a hang-up, so only the console is
  // watched: its last lines ("CARRIER LOST!") are worth a short wait.
  stuck_ = !WaitAndWrite(kFinalWaitMs, OnHangUp::Finish);
  return !stuck_;
}

}  // namespace tovrix
