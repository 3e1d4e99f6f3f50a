#include "platform/unix/JobControl.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/unix/HeadlessDisplay.h"

namespace tovrix {

bool HeldByAnotherJob(int fd) {
  if (!::isatty(fd)) return false;
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground > 0 && foreground != ::getpgrp();
}

void WriteFromBackground(int fd, const std::string& bytes) {
  // Reading the modes is allowed from the background. The setting is looked at on
  // every write, so a sysop who types `stty tostop` during the visit is obeyed.
  termios modes{};
  if (::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & TOSTOP)) return;
  // A blocked SIGTTOU lets the write through instead of stopping us, should tostop
  // be switched on between the look and the write.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, &old);
  WriteAllToFd(fd, bytes);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::unique_ptr<ConsoleDisplay> MakeBackgroundDisplay(int fd) {
  return std::make_unique<HeadlessDisplay>(
      [fd](const std::string& s) { WriteFromBackground(fd, s); });
}

}  // namespace tovrix
