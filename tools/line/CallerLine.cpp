/*
 * Settles which descriptors carry the caller, records the flags, terminal modes and keepalive
 * settings found on them, and switches them to what the relay runs with. Take does the recording
 * once and ends in Apply, which can run again after a loan because it works from the recorded
 * values and not from what is on the line by then. PutBack undoes the work. taken_ gates both, so
 * the destructor may follow an explicit PutBack.
 */
#include "tools/line/CallerLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unix/CallerLines.h"
#include "platform/unix/FileIdentity.h"
#include "platform/unix/TerminalGuard.h"

namespace tovrix::line {
namespace {

const char* WhatItIs(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "not open";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISCHR(st.st_mode))
    return isatty(fd) ? "a terminal" : "a character device that is no terminal";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "of an unknown kind";
}

bool Usable(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  // A character device passes only as a terminal, so /dev/null is turned down.
  return S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(fd));
}

// Only reads the modes and works out the raw set; the terminal itself does not change until Apply.
bool Raw(int fd, termios& found, termios& raw) {
  if (tcgetattr(fd, &found) != 0) return false;
  raw = found;
  // Bytes pass as they are: no line editing, echo, signals or translation. The
  // speed stays as the line has it.
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return true;
}

}  // namespace

CallerLine::~CallerLine() { PutBack(); }

bool CallerLine::Take(const std::string& where, std::string& error) {
  where_ = where.empty() ? "stdio" : where;
  if (where.empty()) {
    in_ = 0;
    out_ = 1;
  } else if (ParseFdName(where, in_)) {
    out_ = in_;
  } else {
    // O_NONBLOCK keeps the open from waiting for carrier on a serial line, and O_NOCTTY keeps the
    // device from becoming our controlling terminal.
    in_ = out_ = open(where.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (in_ < 0) {
      error = where + ": " + std::strerror(errno);
      return false;
    }
    opened_ = true;
  }
  for (int fd : {in_, out_}) {
    if (!Usable(fd)) {
      error = where_ + (in_ != out_ ? (fd == in_ ? " input" : " output") : "") + " is " +
              WhatItIs(fd) + ", not a socket, a terminal or a pipe";
      return false;
    }
  }
  struct stat st {};
  fstat(in_, &st);
  // Descriptors 0 and 1 may be two numbers for one socket or terminal. They then count as one
  // line: out_ is folded into in_, and the out_ != in_ tests further down skip the second round.
  if (in_ == out_ || SameFile(in_, out_)) {
    if (S_ISSOCK(st.st_mode))
      kind_ = loan::LineKind::Socket;
    else if (isatty(in_))
      kind_ = loan::LineKind::Terminal;
    else {
      error = where_ + " is a single pipe: its bytes would come back as the caller's";
      return false;
    }
    out_ = in_;
  } else {
    kind_ = loan::LineKind::PipePair;
  }
  // Read before Apply adds O_NONBLOCK, since these are the values PutBack writes back.
  inFlags_ = fcntl(in_, F_GETFL);
  outFlags_ = fcntl(out_, F_GETFL);
  inTty_ = isatty(in_) && Raw(in_, inFound_, inRaw_);
  outTty_ = out_ != in_ && isatty(out_) && Raw(out_, outFound_, outRaw_);  // another file than in_
  inKeep_ = WatchForDeadPeer(in_);
  if (out_ != in_) outKeep_ = WatchForDeadPeer(out_);
  // Killed by a signal, tovrix-line still leaves the line as it found it.
  if (inTty_) GuardTerminalModes(in_, inFound_);
  if (outTty_) GuardTerminalModes(out_, outFound_);
  // Inherited descriptors share their file flags with whoever else holds them, who would be left
  // with a non-blocking line; a device opened here is simply closed.
  if (!opened_) {
    GuardFileFlags(in_, inFlags_);
    if (out_ != in_) GuardFileFlags(out_, outFlags_);
  }
  InstallTerminalGuard();
  // Must come before Apply, which does nothing on a line not taken.
  taken_ = true;
  Apply();
  return true;
}

bool CallerLine::Is(int fd) const { return taken_ && (SameFile(fd, in_) || SameFile(fd, out_)); }

std::string CallerLine::Describe() const { return where_ + " (" + loan::KindName(kind_) + ")"; }

bool CallerLine::HungUp() const {
  if (!taken_) return true;
  // poll reports POLLHUP, POLLERR and POLLNVAL unasked, but POLLRDHUP, a peer that has shut its
  // sending side, only on request.
  pollfd p[2] = {{in_, static_cast<short>(IsSocket() ? POLLRDHUP : 0), 0}, {out_, 0, 0}};
  if (poll(p, out_ == in_ ? 1 : 2, 0) <= 0) return false;
  return ((p[0].revents | (out_ == in_ ? 0 : p[1].revents)) &
          (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

void CallerLine::Apply() {
  if (!taken_) return;
  // Built on the flags found at the start, so status flags a door has added since are dropped.
  fcntl(in_, F_SETFL, inFlags_ | O_NONBLOCK);
  fcntl(in_, F_SETFD, FD_CLOEXEC);
  if (out_ != in_) {
    fcntl(out_, F_SETFL, outFlags_ | O_NONBLOCK);
    fcntl(out_, F_SETFD, FD_CLOEXEC);
  }
  if (inTty_) tcsetattr(in_, TCSANOW, &inRaw_);
  if (outTty_) tcsetattr(out_, TCSANOW, &outRaw_);
  // The values, not what WatchForDeadPeer found this time: that is still inKeep_.
  if (inKeep_.tcp) WatchForDeadPeer(in_);
  if (outKeep_.tcp) WatchForDeadPeer(out_);
}

void CallerLine::ShutDown() {
  if (!taken_) return;
  if (IsSocket()) shutdown(in_, SHUT_RDWR);
}

void CallerLine::PutBack() {
  if (!taken_) return;
  taken_ = false;
  if (inTty_) {
    ForgetTerminalModes(in_);
    tcsetattr(in_, TCSANOW, &inFound_);
  }
  if (outTty_) {
    ForgetTerminalModes(out_);
    tcsetattr(out_, TCSANOW, &outFound_);
  }
  RestoreKeepAlive(in_, inKeep_);
  RestoreKeepAlive(out_, outKeep_);
  if (opened_) {
    close(in_);
  } else {
    ForgetFileFlags(in_);
    fcntl(in_, F_SETFL, inFlags_);
    if (out_ != in_) {
      ForgetFileFlags(out_);
      fcntl(out_, F_SETFL, outFlags_);
    }
  }
  in_ = out_ = -1;
}

}  // namespace tovrix::line
