// The visit's process-wide state. All of it lives in one Context handed to every
// operation, so that two visits can run side by side in one test process.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostdata/HostRecords.h"
#include "platform/Platform.h"

namespace tovrix {

constexpr uint8_t kEmptyList = 255;  // Session::Last of an empty list

struct Session {
  bool LocalMode = false;
  uint16_t UserNumber = 0;
  uint8_t PortIndex = 0;
  uint16_t PortBase = 0;
  uint8_t PortIrq = 0;
  uint16_t PortSpeed = 0;
  int16_t PortResult = 0;
  std::vector<uint8_t> ReceiveBuffer;   // 1024 bytes in remote mode only
  std::vector<uint8_t> TransmitBuffer;

  bool AnsiConfirmed = false;
  bool AnsiOn = false;
  uint8_t PageLength = 0;
  uint8_t DetailLevel = 0;
  bool ScrollAllowed = false;
  bool ShowLastMsg = false;
  bool ShowConfNumbers = false;

  std::string CurrentFileName;  // at most 79 characters
  uint8_t OpenMode = 0;         // the last DOS open mode OpenShared used

  uint8_t Current = 0;
  uint8_t Last = 0;
  uint8_t CursorRow = 0;
  bool SearchHighlight = false;
  std::string Keyword;  // at most 10 characters
};

// The ten values of TX.CFG, with their built-in defaults.
struct ColourSettings {
  uint8_t CURSOR = 15;
  uint8_t MEMBER = 13;
  uint8_t NON_MEMBER = 5;
  uint8_t MARKED = 1;
  uint8_t CURSOR_MEMBER = 14;
  uint8_t CURSOR_NON_MEMBER = 3;
  uint8_t ENTER_FLASH = 1;
  uint8_t ENTER_SCROLL = 1;
  uint8_t ERROR_FADING = 1;
  uint8_t ERROR_COLOR = 3;
};

// The conference list and the per-conference working arrays.
struct Catalogue {
  std::array<uint8_t, kConfCount> ConfList{};   // list position -> conference number
  std::array<uint16_t, kConfCount> LastRead{};  // by conference number
  std::array<uint16_t, kConfCount> HighMsg{};   // by conference number
};

struct Context {
  explicit Context(Platform p) : platform(p) {}

  Platform platform;
  std::string programPath;          // argv[0]
  std::vector<std::string> args;    // argv[1..]

  HostConfig Host;
  UserRecord User;
  Catalogue Cat;
  ColourSettings Colours;
  Session S;

  FileSystem& files() { return platform.files; }
  SerialPort& port() { return platform.port; }
  Console& console() { return platform.console; }
  Keyboard& keyboard() { return platform.keyboard; }
  Clock& clock() { return platform.clock; }
  DiagnosticLog& log() { return platform.log; }
};

}  // namespace tovrix
