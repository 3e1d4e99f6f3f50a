// Wakes the program's waits when a serial line's modem status changes. A thread
// blocks in TIOCMIWAIT on the line and marks an eventfd at every change of DCD or
// CTS, so an idle visit sleeps until a key, a hang-up or a dropped carrier. A line
// whose driver has no such events (some USB adapters, a pseudo-terminal) says so
// through Events(), and its carrier is then looked at on time instead.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>

namespace tovrix {

class ModemWatch {
 public:
  // Blocks until the modem status of fd changes in mask (TIOCMIWAIT, unless
  // replaced): 0 after a change, -1 with errno otherwise (EINTR when interrupted).
  using EventWait = std::function<int(int fd, int mask)>;

  ModemWatch() = default;
  ~ModemWatch() { Stop(); }
  ModemWatch(const ModemWatch&) = delete;
  ModemWatch& operator=(const ModemWatch&) = delete;

  // Starts watching fd; false when no thread could be started.
  bool Start(int fd, EventWait wait);
  void Stop();
  // Readable after a change (or once the driver turned out to have no events);
  // Clear() takes the mark away. -1 when not watching.
  int Fd() const { return eventFd_; }
  void Clear();
  // A change has come since the last Clear(): cheaper to ask than the eventfd.
  bool Changed() const { return changed_.load(std::memory_order_acquire); }
  // Changes come as events; false once the driver answered that it has none.
  bool Events() const { return running_ && !unsupported_.load(); }

 private:
  static void* Run(void* self);
  void Loop();
  void Mark();

  int fd_ = -1;
  int eventFd_ = -1;
  EventWait wait_;
  pthread_t thread_{};
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> unsupported_{false};
  std::atomic<bool> exited_{false};
  std::atomic<bool> changed_{false};
};

}  // namespace tovrix
