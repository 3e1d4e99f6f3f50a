// The serial kit's operations on a Linux descriptor: a serial tty, the slave side
// of a pseudo-terminal, an inherited descriptor (fd:N) or our own stdin/stdout.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/unix/DosPath.h"

namespace tovrix {

class UnixSerialPort : public SerialPort {
 public:
  static constexpr size_t kTransmitBufferSize = 1024;
  static constexpr int kPorts = 4;

  // env looks up TOVRIX_COM1..4 (std::getenv when empty); sysTtyDir and devDir are
  // where a base address is looked up and where its device lives.
  explicit UnixSerialPort(EnvLookup env = {}, std::string sysTtyDir = "/sys/class/tty",
                          std::string devDir = "/dev");
  ~UnixSerialPort() override;

  int PortSetBase(int port, uint16_t base) override;
  int PortSetIrq(int port, int irq) override;
  int PortSetReceiveBuffer(int port, uint8_t* buffer, int sizeCode) override;
  int PortSetTransmitBuffer(int port, uint8_t* buffer, int sizeCode) override;
  int PortSetLine(int port, int parity, int stopBits, int wordLength) override;
  int PortOpen(int port, int speedCode) override;
  int PortSetFifo(int port, int trigger) override;
  int PortClose(int port) override;
  int PortCarrier(int port) override;
  int PortClearToSend(int port) override;
  int PortPut(int port, uint8_t byte) override;
  int PortGet(int port, int ticks) override;
  int PortFlushReceive(int port) override;
  void PortFlushTransmit(int port) override;
  int PortWaitFd(int port) const override;

  // What port would open: "stdio", "fd:N" or a device path; empty when nothing
  // answers at the configured base address.
  std::string DeviceFor(int port) const;

  // write() system calls made so far, on every port.
  uint64_t WriteCalls() const { return writeCalls_; }

 private:
  struct Line {
    uint16_t base = 0;
    int irq = -1;
    bool haveReceiveBuffer = false;

    bool open = false;
    int in = -1, out = -1;
    bool owned = false;      // we opened it, so we close it
    bool modemLines = false;  // a tty that reports DCD and CTS
    bool outIsSocket = false;
    bool lost = false;        // the peer hung up
    // Settings found at open, put back at close.
    bool restoreInTty = false, restoreOutTty = false;
    termios inTty{}, outTty{};
    int inFlags = -1, outFlags = -1;  // file status flags of descriptors not ours
    std::vector<uint8_t> tx;
    int64_t ctsCheckedNs = 0;
    bool ctsOn = true;
    int64_t aliveNs = -1;  // when a read last found the line up (nothing or a byte)
  };

  Line* OpenLine(int port);
  void Flush(Line& line);
  void Shut(Line& line);
  bool HungUp(const Line& line) const;
  static termios ModesToRestore(const Line& line, termios found);

  EnvLookup env_;
  std::string sysTtyDir_, devDir_;
  Line lines_[kPorts];
  uint64_t writeCalls_ = 0;
};

}  // namespace tovrix
