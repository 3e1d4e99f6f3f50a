// Whether this visit's caller is on our own standard input and output (the stdio
// port), decided before the console is chosen: the console must then stay silent.
#pragma once

#include <string>
#include <vector>

#include "platform/DosPath.h"
#include "platform/Platform.h"

namespace tovrix {

// args are the program's arguments after its name. Only a remote start (two
// arguments) opens a port; the port is the one the host's configuration file
// names. A file that cannot tell (unreadable, short, a port outside 1-4) leaves
// the console silent when any port is set to stdio: drawing over a caller's line
// is the worse mistake, and start-up reports the file anyway.
bool CallerOnStandardIo(FileSystem& files, const std::vector<std::string>& args,
                        const EnvLookup& env);

}  // namespace tovrix
