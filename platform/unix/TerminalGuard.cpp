#include "platform/unix/TerminalGuard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tovrix {

namespace {

struct SavedModes {
  int fd = -1;
  termios modes{};
};

// Signal handlers can reach only static storage.
SavedModes g_saved[4];
char g_exitSequence[256];
volatile sig_atomic_t g_exitLength = 0;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resumes = 0;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL};

void OnFatalSignal(int sig) {
  if (g_armed) {
    g_armed = 0;
    if (g_exitLength > 0) {
      ssize_t ignored = ::write(STDOUT_FILENO, g_exitSequence, static_cast<size_t>(g_exitLength));
      (void)ignored;
    }
    for (const SavedModes& s : g_saved)
      if (s.fd >= 0) ::tcsetattr(s.fd, TCSADRAIN, &s.modes);
  }
  // SA_RESETHAND put the default action back; dying of the signal keeps the exit
  // status that the parent expects.
  ::raise(sig);
}

void OnContinue(int) { g_resumes = g_resumes + 1; }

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

void GuardExitSequence(const std::string& bytes) {
  const size_t n = std::min(bytes.size(), sizeof g_exitSequence);
  std::memcpy(g_exitSequence, bytes.data(), n);
  g_exitLength = static_cast<sig_atomic_t>(n);
}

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

void ReleaseTerminalGuard() { g_armed = 0; }

unsigned ResumeCount() { return static_cast<unsigned>(g_resumes); }

}  // namespace tovrix
