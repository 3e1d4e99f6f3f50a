// The caller's line as the TOVRIX_COMn variables name it, known before any port
// is opened: what must never get the log.
#pragma once

#include <string>
#include <vector>

#include "platform/DosPath.h"
#include "platform/unix/FileIdentity.h"

namespace tovrix {

// "fd:N" names descriptor N (at most nine digits).
bool ParseFdName(const std::string& device, int& fd);

// The files that TOVRIX_COM1 … TOVRIX_COM4 name as a line: standard input and
// output for "stdio", descriptor N for "fd:N", the file a device path leads to.
// A line lent over a socket ("line:…") arrives later and is none of these.
std::vector<FileIdentity> CallerLineFiles(const EnvLookup& env);

}  // namespace tovrix
