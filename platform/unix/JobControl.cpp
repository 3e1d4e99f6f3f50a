/*
 * Tells from the terminal's foreground process group whether another job holds it, and keeps
 * SIGTTOU blocked in the calling thread while a BackgroundWrite lives.
 */
#include "platform/unix/JobControl.h"

#include <termios.h>
#include <unistd.h>

#include "platform/unix/HeadlessDisplay.h"

namespace tovrix {

bool HeldByAnotherJob(int fd) {
  if (!::isatty(fd)) return false;
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground > 0 && foreground != ::getpgrp();
}

BackgroundWrite::BackgroundWrite(int fd) {
  // Reading the modes is allowed from the background.
  termios modes{};
  if (tcgetattr(fd, &modes) == 0 && (modes.c_lflag & TOSTOP)) return;
  allowed_ = true;
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old_);
}

BackgroundWrite::~BackgroundWrite() {
  // old_ is filled only when the signal was blocked; restoring it otherwise would unblock every
  // signal of the thread.
  if (allowed_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::unique_ptr<ConsoleDisplay> MakeBackgroundDisplay(int fd) {
  return std::make_unique<HeadlessDisplay>(
      std::make_unique<ConsoleWriter>(ConsoleWriter::ForHeldTerminal(fd)));
}

}  // namespace tovrix
