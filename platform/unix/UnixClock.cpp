// The wall clock, sleeps and descriptor waits on Linux.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <span>
#include <string>

#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixPlatform.h"

namespace tovrix {
namespace {

constexpr int kMaxFds = 8;

struct Fds {
  int fd[kMaxFds] = {};
  int count = 0;
  bool operator==(const Fds& o) const {
    if (count != o.count) return false;
    for (int i = 0; i < count; ++i)
      if (fd[i] != o.fd[i]) return false;
    return true;
  }
};

class UnixClock : public Clock {
 public:
  TimeOfDay Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    TimeOfDay t;
    t.hour = static_cast<uint8_t>(local.tm_hour);
    t.minute = static_cast<uint8_t>(local.tm_min);
    // A leap second shows as 60; DOS never knew one.
    t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000L);
    return t;
  }

  void Pause(unsigned ms) override {
    const int wake = HangUpWakeFd();
    if (wake < 0) {
      timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
      // A signal must not cut the pause short: sleep on for what remains.
      while (nanosleep(&left, &left) != 0 && errno == EINTR) {
      }
      return;
    }
    // Only a hang-up request ends the pause early (the retry loops pause a second
    // at a time, seventy times); any other signal sleeps on for what remains.
    const int64_t end = MonotonicNs() + static_cast<int64_t>(ms) * 1000000LL;
    for (;;) {
      if (HangUpSignal() != 0) return;
      const int64_t left = end - MonotonicNs();
      if (left <= 0) return;
      const timespec span{static_cast<time_t>(left / 1000000000LL),
                          static_cast<long>(left % 1000000000LL)};
      pollfd p{wake, POLLIN, 0};
      ppoll(&p, 1, &span, nullptr);
    }
  }

  bool HangUpRequested() const override { return HangUpSignal() != 0; }
  std::string HangUpCause() const override {
    switch (HangUpSignal()) {
      case SIGHUP: return "SIGHUP";
      case SIGTERM: return "SIGTERM";
      default: return "signal " + std::to_string(HangUpSignal());
    }
  }

  ~UnixClock() override {
    if (epoll_ >= 0) close(epoll_);
  }

  bool WaitForInput(std::span<const int> fds, unsigned ms) override {
    // A fixed set, no allocation: this runs for every wait of every polling loop.
    Fds watched;
    for (int fd : fds)
      if (fd >= 0 && watched.count < kMaxFds - 1) watched.fd[watched.count++] = fd;
    // A hang-up request wakes every wait, also one that began just after it came.
    if (const int wake = HangUpWakeFd(); wake >= 0) watched.fd[watched.count++] = wake;
    if (watched.count == 0) {
      // Nothing could end a wait without a limit; the callers that watch nothing
      // give one.
      Pause(ms == kWaitForever ? 1000 : ms);
      return false;
    }
    const int timeout = ms == kWaitForever ? -1
                        : ms > 0x7fffffffu ? 0x7fffffff
                                           : static_cast<int>(ms);
    // epoll keeps the descriptors registered between waits, so an idle wait costs
    // one sleep; poll would ask each descriptor again every time, and a terminal's
    // poll is expensive. Any trouble with epoll falls back to poll.
    if (watched != registered_) Register(watched);
    if (epoll_ < 0) return PollWait(watched, timeout);
    epoll_event ev[8];
    const int n = epoll_wait(epoll_, ev, 8, timeout);
    if (n < 0 && errno != EINTR) {
      close(epoll_);
      epoll_ = -1;  // poll from now on for this set
      return PollWait(watched, timeout);
    }
    // EINTR simply ends the wait early; every caller loops anyway.
    return n != 0;
  }

 private:
  // On failure epoll_ stays -1 and this set of descriptors is polled instead.
  void Register(const Fds& fds) {
    registered_ = fds;
    if (epoll_ >= 0) close(epoll_);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return;
    for (int i = 0; i < fds.count; ++i) {
      const int fd = fds.fd[i];
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      // A regular file cannot be watched (EPERM): such a set is polled.
      if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0 && errno != EEXIST) {
        close(epoll_);
        epoll_ = -1;
        return;
      }
    }
  }

  static bool PollWait(const Fds& fds, int timeout) {
    pollfd set[kMaxFds];
    for (int i = 0; i < fds.count; ++i) set[i] = pollfd{fds.fd[i], POLLIN, 0};
    return poll(set, static_cast<nfds_t>(fds.count), timeout) != 0;
  }

  int epoll_ = -1;
  Fds registered_;
};

}  // namespace

std::unique_ptr<Clock> MakeUnixClock() { return std::make_unique<UnixClock>(); }

}  // namespace tovrix
