#include "platform/unix/ModemWatch.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tovrix {

namespace {

// Interrupts the thread's wait when the watch stops: the handler does nothing,
// and without SA_RESTART the wait returns EINTR.
int WakeSignal() { return SIGRTMIN; }

void OnWake(int) {}

void InstallWakeHandler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_handler = OnWake;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    return sigaction(WakeSignal(), &sa, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

bool ModemWatch::Start(int fd, EventWait wait) {
  Stop();
  eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd_ < 0) return false;
  fd_ = fd;
  wait_ = wait ? std::move(wait)
               : EventWait([](int f, int mask) { return ioctl(f, TIOCMIWAIT, mask); });
  stop_ = false;
  unsupported_ = false;
  exited_ = false;
  InstallWakeHandler();
  // The thread takes no signal of the program's own: a hang-up or termination
  // request stays with the main thread, whose waits watch for it.
  sigset_t all, old;
  sigfillset(&all);
  sigdelset(&all, WakeSignal());
  pthread_sigmask(SIG_SETMASK, &all, &old);
  running_ = pthread_create(&thread_, nullptr, &ModemWatch::Run, this) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!running_) {
    close(eventFd_);
    eventFd_ = -1;
  }
  return running_;
}

void ModemWatch::Stop() {
  if (running_) {
    stop_ = true;
    // The signal may come just before the thread enters its wait; it is sent again
    // until the thread has gone.
    while (!exited_.load()) {
      pthread_kill(thread_, WakeSignal());
      const timespec pause{0, 2 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    pthread_join(thread_, nullptr);
    running_ = false;
  }
  if (eventFd_ >= 0) close(eventFd_);
  eventFd_ = -1;
}

void ModemWatch::Clear() {
  changed_.store(false, std::memory_order_release);
  uint64_t count = 0;
  if (eventFd_ >= 0) (void)!read(eventFd_, &count, sizeof count);
}

void* ModemWatch::Run(void* self) {
  static_cast<ModemWatch*>(self)->Loop();
  return nullptr;
}

void ModemWatch::Loop() {
  while (!stop_.load()) {
    if (wait_(fd_, TIOCM_CD | TIOCM_CTS) == 0) {
      Mark();
      continue;
    }
    if (errno == EINTR) continue;
    // No events from this driver (or the line has gone): the main side looks at
    // the carrier on time from now on, and is woken to start doing so.
    unsupported_ = true;
    Mark();
    break;
  }
  exited_ = true;
}

void ModemWatch::Mark() {
  changed_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  (void)!write(eventFd_, &one, sizeof one);
}

}  // namespace tovrix
