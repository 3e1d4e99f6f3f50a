// The caller's line as start-up set it up: local or remote, and which serial port.
#pragma once

#include <cstdint>
#include <vector>

namespace tovrix {

struct LineState {
  bool LocalMode = false;  // LOCAL was given; no serial port is open
  uint8_t PortIndex = 0;   // 0-3: COM1-COM4, the first argument of every port call
  uint16_t PortBase = 0;   // UART base address, 0 = the port's standard one
  uint8_t PortIrq = 0;
  uint16_t PortSpeed = 0;  // the host's stored line speed (65520 stands for 115200)
  // The port's buffers, handed to it at start-up in remote mode.
  std::vector<uint8_t> ReceiveBuffer;
  std::vector<uint8_t> TransmitBuffer;
};

}  // namespace tovrix
