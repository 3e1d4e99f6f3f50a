// The wall clock, sleeps and descriptor waits on Linux.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "platform/unix/UnixPlatform.h"

namespace tovrix {
namespace {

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
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal must not cut the pause short: sleep on for what remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void WaitForInput(const std::vector<int>& fds, unsigned ms) override {
    pollfd set[8];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd < 0 || n == sizeof set / sizeof set[0]) continue;
      set[n].fd = fd;
      set[n].events = POLLIN;
      set[n].revents = 0;
      ++n;
    }
    const int timeout = ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(ms);
    if (n == 0) {
      Pause(ms);
      return;
    }
    // EINTR simply ends the wait early; every caller loops anyway.
    poll(set, n, timeout);
  }
};

}  // namespace

std::unique_ptr<Clock> MakeUnixClock() { return std::make_unique<UnixClock>(); }

}  // namespace tovrix
