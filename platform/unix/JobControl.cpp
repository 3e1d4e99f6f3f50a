/*
 * Compares the terminal's foreground process group with our own, and builds the plain-text display
 * for a terminal held elsewhere.
 */
#include "platform/unix/JobControl.h"

#include <unistd.h>

#include "platform/unix/HeadlessDisplay.h"

namespace tovrix {

bool HeldByAnotherJob(int fd) {
  if (!::isatty(fd)) return false;
  const pid_t foreground = ::tcgetpgrp(fd);
  // tcgetpgrp gives -1 when fd is not our controlling terminal.
  return foreground > 0 && foreground != ::getpgrp();
}

std::unique_ptr<ConsoleDisplay> MakeBackgroundDisplay(int fd) {
  return std::make_unique<HeadlessDisplay>(
      std::make_unique<ConsoleWriter>(ConsoleWriter::ForHeldTerminal(fd)));
}

}  // namespace tovrix
