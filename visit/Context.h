// The visit's process-wide state. All of it lives in one Context handed to every
// operation, so that two visits can run side by side in one test process. The
// browser's cursor and window are the browser's own (browser/BrowserState.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "visit/CallerDisplay.h"
#include "visit/ColourSettings.h"
#include "visit/Conferences.h"
#include "visit/HostFileEvents.h"
#include "visit/HostRecords.h"
#include "visit/LineState.h"

namespace tovrix {

struct Context {
  explicit Context(Platform p) : platform(p) {}

  Platform platform;
  std::string programPath;        // argv[0]
  std::vector<std::string> args;  // argv[1..]

  HostConfig host;
  UserRecord user;
  uint16_t userNumber = 0;  // the caller's record number in USERS.DAT
  LineState line;
  CallerDisplay display;
  ColourSettings colours;
  Conferences conferences;
  // Set by whoever puts the visit together (main, a test's world): how host-file
  // trouble reaches the caller.
  HostFileEvents* fileEvents = nullptr;

  FileSystem& files() { return platform.files; }
  SerialPort& port() { return platform.port; }
  Console& console() { return platform.console; }
  Keyboard& keyboard() { return platform.keyboard; }
  Clock& clock() { return platform.clock; }
  DiagnosticLog& log() { return platform.log; }
  HostFileEvents& events();
};

}  // namespace tovrix
