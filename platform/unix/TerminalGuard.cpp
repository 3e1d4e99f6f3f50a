#include "platform/unix/TerminalGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovrix {

namespace {

struct SavedModes {
  int fd = -1;
  termios modes{};
};

struct SavedFlags {
  int fd = -1;
  int flags = 0;
};

// Signal handlers can reach only static storage.
SavedModes g_saved[4];
SavedFlags g_flags[4];
char g_exitSequence[256];
volatile sig_atomic_t g_exitLength = 0;
volatile sig_atomic_t g_exitFd = STDOUT_FILENO;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resumes = 0;
volatile sig_atomic_t g_hangUp = 0;
// Set up before the handler is installed, read-only afterwards.
int g_wakeRead = -1;
int g_wakeWrite = -1;

constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kHangUpSignals[] = {SIGHUP, SIGTERM};

void OnFatalSignal(int sig) {
  if (g_armed) {
    g_armed = 0;
    if (g_exitLength > 0) {
      ssize_t ignored = ::write(g_exitFd, g_exitSequence, static_cast<size_t>(g_exitLength));
      (void)ignored;
    }
    for (const SavedModes& s : g_saved)
      if (s.fd >= 0) ::tcsetattr(s.fd, TCSADRAIN, &s.modes);
    for (const SavedFlags& f : g_flags)
      if (f.fd >= 0) ::fcntl(f.fd, F_SETFL, f.flags);
  }
  // SA_RESETHAND put the default action back; dying of the signal keeps the exit
  // status that the parent expects.
  ::raise(sig);
}

void OnContinue(int) { g_resumes = g_resumes + 1; }

void OnHangUp(int sig) {
  const int savedErrno = errno;
  if (g_hangUp == 0) g_hangUp = sig;
  // Non-blocking: once the pipe is full, further signals just find it readable.
  if (g_wakeWrite >= 0) {
    const char byte = 1;
    ssize_t ignored = ::write(g_wakeWrite, &byte, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

// Keeps the wake pipe off descriptors 0-2: with one of those closed at start-up,
// the pipe would otherwise pose as the keyboard or the screen.
int AboveStdio(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

}  // namespace

void GuardTerminalModes(int fd, const termios& modes) {
  for (SavedModes& s : g_saved) {
    if (s.fd == fd || s.fd < 0) {
      s.modes = modes;
      s.fd = fd;
      return;
    }
  }
}

void ForgetTerminalModes(int fd) {
  for (SavedModes& s : g_saved)
    if (s.fd == fd) s.fd = -1;
}

void GuardFileFlags(int fd, int flags) {
  for (SavedFlags& f : g_flags) {
    if (f.fd == fd || f.fd < 0) {
      f.flags = flags;
      f.fd = fd;
      return;
    }
  }
}

void ForgetFileFlags(int fd) {
  for (SavedFlags& f : g_flags)
    if (f.fd == fd) f.fd = -1;
}

void GuardExitSequence(const std::string& bytes) {
  const size_t n = std::min(bytes.size(), sizeof g_exitSequence);
  std::memcpy(g_exitSequence, bytes.data(), n);
  g_exitLength = static_cast<sig_atomic_t>(n);
}

void GuardExitDescriptor(int fd) { g_exitFd = fd; }

void InstallTerminalGuard() {
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // whoever started us wants it ignored
    ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &cont, nullptr);
  g_armed = 1;
}

void InstallHangUpHandler() {
  if (g_wakeRead < 0) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      g_wakeRead = AboveStdio(fds[0]);
      g_wakeWrite = AboveStdio(fds[1]);
      if (g_wakeRead < 0 || g_wakeWrite < 0) {
        if (g_wakeRead >= 0) ::close(g_wakeRead);
        if (g_wakeWrite >= 0) ::close(g_wakeWrite);
        g_wakeRead = g_wakeWrite = -1;
      }
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnHangUp;
  // One handler at a time: HUP and TERM together (a host that sends both) note
  // the first of them.
  sigemptyset(&sa.sa_mask);
  for (int sig : kHangUpSignals) sigaddset(&sa.sa_mask, sig);
  // Restarted calls: only the waits are meant to end early, and those watch the
  // wake pipe.
  sa.sa_flags = SA_RESTART;
  for (int sig : kHangUpSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // whoever started us wants it ignored
    ::sigaction(sig, &sa, nullptr);
  }
}

int HangUpSignal() { return static_cast<int>(g_hangUp); }

int HangUpWakeFd() { return g_wakeRead; }

unsigned ResumeCount() { return static_cast<unsigned>(g_resumes); }

}  // namespace tovrix
