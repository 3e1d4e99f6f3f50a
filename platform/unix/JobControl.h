// A terminal that another job holds, because the program was started in the
// background of an interactive shell (`... &`): job control stops a background
// process that sets the modes of its controlling terminal or reads it, and, under
// `stty tostop`, one that writes to it. Such a terminal is left alone.
#pragma once

#include <memory>
#include <string>

#include "platform/Console.h"

namespace tovrix {

// True when fd is our controlling terminal and another process group is in its
// foreground. A terminal that is not our controlling one, or has no foreground
// group, is subject to no job control and counts as ours.
bool HeldByAnotherJob(int fd);

// The headless console (plain text, as into a log) on such a terminal, written
// so that neither job control nor a terminal on hold ever stops the visit.
std::unique_ptr<ConsoleDisplay> MakeBackgroundDisplay(int fd);

}  // namespace tovrix
