// A terminal that another job holds, because the program was started in the
// background of an interactive shell (`... &`): job control stops a background
// process that sets the modes of its controlling terminal or reads it, and, under
// `stty tostop`, one that writes to it. Such a terminal is left alone.
#pragma once

#include <signal.h>

#include <memory>
#include <string>

#include "platform/Console.h"

namespace tovrix {

// True when fd is our controlling terminal and another process group is in its
// foreground. A terminal that is not our controlling one, or has no foreground
// group, is subject to no job control and counts as ours.
bool HeldByAnotherJob(int fd);

// A write to such a terminal: under `stty tostop` (looked at each time, so a
// change during the visit counts) none may be made; otherwise SIGTTOU is held off
// while the object lives, should tostop be switched on between the look and the
// write, so that job control never stops the visit.
class BackgroundWrite {
 public:
  explicit BackgroundWrite(int fd);
  ~BackgroundWrite();
  BackgroundWrite(const BackgroundWrite&) = delete;
  BackgroundWrite& operator=(const BackgroundWrite&) = delete;
  bool Allowed() const { return allowed_; }

 private:
  bool allowed_ = false;
  sigset_t old_{};
};

// The headless console (plain text, as into a log) on such a terminal, written
// so that neither job control nor a terminal on hold ever stops the visit.
std::unique_ptr<ConsoleDisplay> MakeBackgroundDisplay(int fd);

}  // namespace tovrix
