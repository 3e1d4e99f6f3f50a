// The caller's line as a test scripts it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/fake/FakeClock.h"

namespace tovrix {

class FakePort : public SerialPort {
 public:
  explicit FakePort(FakeClock& clock);
  ~FakePort() override { clock_.Unwatch(this); }
  FakePort(const FakePort&) = delete;
  FakePort& operator=(const FakePort&) = delete;

  // Script: bytes that arrive from the caller, now or at a later time.
  void Receive(const std::string& bytes, uint64_t afterMs = 0);
  // Everything the program sent, flushed or still buffered.
  std::string Sent() const { return sent_ + std::string(pending_.data(), pendingLen_); }
  void ClearSent() {
    sent_.clear();
    pendingLen_ = 0;
  }
  int writes = 0;  // flushes of a non-empty transmit buffer
  // Set: every send waits for the line first (a caller who has stopped reading),
  // where the port calls the program's hook.
  bool sendsWait = false;
  int carrierLooks = 0;  // times the line's carrier was looked at

  bool carrier = true;
  std::optional<uint64_t> carrierDropAtMs;  // carrier goes at this time
  std::optional<size_t>
      carrierDropAfterBytes;  // carrier goes once this many bytes went out (flushed)
  bool cts = true;
  std::optional<uint64_t> ctsOffUntilMs;  // CTS low until then
  int openResult = 0;
  std::vector<std::string> calls;  // operation names (and arguments) in order
  bool isOpen = false;
  bool logCalls = true;  // off: calls stays empty (a run that never looks)
  int openedSpeedCode = -1;
  uint16_t base = 0;
  int irq = -1;
  // When the next scripted byte arrives (it may have arrived already), if any.
  std::optional<uint64_t> NextReceiveAtMs() const;
  // Closed, nothing scripted or sent, every setting back to its default.
  void Reset();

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
  // The fake's clear-to-send cannot change while a run goes out (no time passes),
  // so this asks PortClearToSend once for the run and copies the bytes in blocks.
  // A test port whose answer changes from one look to the next, or that changes
  // PortPut, overrides this too.
  size_t PortPutRun(int port, const uint8_t* bytes, size_t n) override;
  int PortGet(int port, int ticks) override;
  int PortFlushReceive(int port) override;
  void PortFlushTransmit(int port) override;
  int PortWaitFd(int) const override { return -1; }
  void PortSetSendWaitHook(int, std::function<void()> hook) override {
    sendWait_ = std::move(hook);
  }
  // A wait refreshes what the carrier query answers, as a read and a full block do.
  void PortNoteWait(int port, bool woke) override;
  // 0 while a scripted byte has arrived and waits to be taken: bytes scripted
  // together are there together, as a sequence the key translator hands on whole.
  int PortKeyDueMs(int) const override;
  std::string PortLine(int) const override { return isOpen ? "fake line" : ""; }
  void PortExpectReport(int port, bool on) override;

  size_t ReceivePending() const { return rx_.size(); }

 private:
  std::function<void()> sendWait_;
  bool CarrierNow() const;
  // The carrier as the line was last looked at (open, read, wait, full block);
  // once a loss has been seen nothing more goes out, as on a real line.
  void LookAtCarrier();
  bool Dropped() const { return carrierKnown_ && !carrierSeen_; }
  bool carrierKnown_ = false, carrierSeen_ = true;
  FakeClock& clock_;
  std::deque<std::pair<uint64_t, uint8_t>> rx_;
  std::string sent_;
  // The transmit buffer, a plain array: every byte the program sends passes here.
  std::array<char, 1024> pending_{};
  size_t pendingLen_ = 0;
};

}  // namespace tovrix
