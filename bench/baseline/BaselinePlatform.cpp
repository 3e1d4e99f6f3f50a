#include "bench/baseline/BaselinePlatform.h"

#include <sched.h>

#include <utility>

namespace tovrix::baseline {

namespace {

// Hands every call on; a byte put is sent at once, as an unbuffered line would.
class Unbuffered : public SerialPort {
 public:
  explicit Unbuffered(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}

  int PortSetBase(int p, uint16_t base) override { return port_->PortSetBase(p, base); }
  int PortSetIrq(int p, int irq) override { return port_->PortSetIrq(p, irq); }
  int PortSetReceiveBuffer(int p, uint8_t* b, int c) override {
    return port_->PortSetReceiveBuffer(p, b, c);
  }
  int PortSetTransmitBuffer(int p, uint8_t* b, int c) override {
    return port_->PortSetTransmitBuffer(p, b, c);
  }
  int PortSetLine(int p, int parity, int stop, int len) override {
    return port_->PortSetLine(p, parity, stop, len);
  }
  int PortOpen(int p, int speedCode) override { return port_->PortOpen(p, speedCode); }
  int PortSetFifo(int p, int trigger) override { return port_->PortSetFifo(p, trigger); }
  int PortClose(int p) override { return port_->PortClose(p); }
  int PortCarrier(int p) override { return port_->PortCarrier(p); }
  int PortClearToSend(int p) override { return port_->PortClearToSend(p); }
  int PortPut(int p, uint8_t byte) override {
    const int r = port_->PortPut(p, byte);
    port_->PortFlushTransmit(p);
    return r;
  }
  int PortGet(int p, int ticks) override { return port_->PortGet(p, ticks); }
  int PortFlushReceive(int p) override { return port_->PortFlushReceive(p); }
  void PortFlushTransmit(int p) override { port_->PortFlushTransmit(p); }
  int PortWaitFd(int p) const override { return port_->PortWaitFd(p); }
  void PortNoteWait(int p, bool woke) override { port_->PortNoteWait(p, woke); }
  std::string PortLine(int p) const override { return port_->PortLine(p); }
  void PortExpectReport(int p, bool on) override { port_->PortExpectReport(p, on); }
  int PortKeyDueMs(int p) const override { return port_->PortKeyDueMs(p); }

 private:
  std::unique_ptr<SerialPort> port_;
};

// A wait for input only yields the processor and reports input, so every polling
// loop spins through the scheduler.
class Yielding : public Clock {
 public:
  explicit Yielding(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {}

  TimeOfDay Now() override { return clock_->Now(); }
  void Pause(unsigned ms) override { clock_->Pause(ms); }
  bool WaitForInput(std::span<const int> fds, unsigned ms) override {
    // A wait that watches nothing is a plain pause (the clear-to-send wait).
    bool any = false;
    for (int fd : fds) any = any || fd >= 0;
    if (!any) return clock_->WaitForInput(fds, ms);
    sched_yield();
    return true;
  }
  bool HangUpRequested() const override { return clock_->HangUpRequested(); }
  std::string HangUpCause() const override { return clock_->HangUpCause(); }

 private:
  std::unique_ptr<Clock> clock_;
};

}  // namespace

std::unique_ptr<SerialPort> UnbufferedPort(std::unique_ptr<SerialPort> port) {
  return std::make_unique<Unbuffered>(std::move(port));
}

std::unique_ptr<Clock> YieldingClock(std::unique_ptr<Clock> clock) {
  return std::make_unique<Yielding>(std::move(clock));
}

}  // namespace tovrix::baseline
