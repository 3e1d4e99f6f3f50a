/*
 * Plays a serial line from a script on the fake clock. Receive queues bytes with due times, and
 * PortGet takes them, moving the clock forward when it has to wait. PortPut and PortPutRun collect
 * output in pending_, which PortFlushTransmit moves to sent_. The carrier has two views:
 * CarrierNow works it out from the script, while carrierSeen_ holds what the last look found.
 * Sending and PortCarrier go by that last look, so a loss takes effect only once LookAtCarrier has
 * run.
 */
#include "platform/fake/FakePort.h"

#include <algorithm>
#include <cstring>

namespace tovrix {

FakePort::FakePort(FakeClock& clock) : clock_(clock) {
  // Bytes from the caller and a carrier that drops wake a wait.
  clock_.Watch(this, [this]() -> std::optional<uint64_t> {
    // The earliest event wins. A time already past is returned as it is, and no value means the
    // open line has nothing to wake for.
    std::optional<uint64_t> at;
    if (isOpen && !rx_.empty()) at = rx_.front().first;
    if (isOpen && carrier && carrierDropAtMs && (!at || *carrierDropAtMs < *at))
      at = carrierDropAtMs;
    // A loss not yet seen wakes a wait at once, as a hang-up does.
    if (isOpen && !Dropped() && !CarrierNow()) at = clock_.nowMs;
    return at;
  });
}

void FakePort::Receive(const std::string& bytes, uint64_t afterMs) {
  // The bytes of one call share a due time. Readers test only the front of the queue, so a byte
  // queued later with a shorter delay still waits behind the earlier ones.
  for (unsigned char b : bytes) rx_.emplace_back(clock_.nowMs + afterMs, b);
}

std::optional<uint64_t> FakePort::NextReceiveAtMs() const {
  if (rx_.empty()) return std::nullopt;
  return rx_.front().first;
}

void FakePort::Reset() {
  rx_.clear();
  sent_.clear();
  pendingLen_ = 0;
  writes = 0;
  carrierLooks = 0;
  carrierKnown_ = false;
  carrierSeen_ = true;
  carrier = true;
  carrierDropAtMs.reset();
  carrierDropAfterBytes.reset();
  cts = true;
  ctsOffUntilMs.reset();
  openResult = 0;
  calls.clear();
  logCalls = true;
  isOpen = false;
  openedSpeedCode = -1;
  base = 0;
  irq = -1;
}

bool FakePort::CarrierNow() const {
  if (!carrier) return false;
  if (carrierDropAtMs && clock_.nowMs >= *carrierDropAtMs) return false;
  // Only flushed bytes count. With a limit of 2000, the first full block of 1024 leaves the
  // carrier up and the second, making 2048, drops it.
  if (carrierDropAfterBytes && sent_.size() >= *carrierDropAfterBytes) return false;
  return true;
}

int FakePort::PortSetBase(int, uint16_t b) {
  if (logCalls) calls.push_back("SetBase " + std::to_string(b));
  base = b;
  return 0;
}
int FakePort::PortSetIrq(int, int i) {
  if (logCalls) calls.push_back("SetIrq " + std::to_string(i));
  irq = i;
  return 0;
}
int FakePort::PortSetReceiveBuffer(int, uint8_t* buffer, int sizeCode) {
  if (logCalls) calls.push_back("SetReceiveBuffer " + std::to_string(sizeCode));
  return buffer ? 0 : -1;
}
int FakePort::PortSetTransmitBuffer(int, uint8_t* buffer, int sizeCode) {
  if (logCalls) calls.push_back("SetTransmitBuffer " + std::to_string(sizeCode));
  return buffer ? 0 : -1;
}
int FakePort::PortSetLine(int, int parity, int stopBits, int wordLength) {
  if (logCalls)
    calls.push_back("SetLine " + std::to_string(parity) + " " + std::to_string(stopBits) + " " +
                    std::to_string(wordLength));
  return 0;
}
int FakePort::PortOpen(int port, int speedCode) {
  if (logCalls) calls.push_back("Open " + std::to_string(port) + " " + std::to_string(speedCode));
  if (openResult == 0) {
    isOpen = true;
    // Forgets the look of an earlier session; otherwise a loss seen then would make Dropped()
    // swallow the new session's output.
    carrierKnown_ = false;
    openedSpeedCode = speedCode;
  }
  return openResult;
}
int FakePort::PortSetFifo(int, int trigger) {
  if (logCalls) calls.push_back("SetFifo " + std::to_string(trigger));
  return isOpen ? 0 : kPortNotOpen;
}
int FakePort::PortClose(int) {
  if (logCalls) calls.push_back("Close");
  if (!isOpen) return kPortNotOpen;
  // Sends a last block that never filled up. After a loss has been seen, the flush discards it
  // instead.
  PortFlushTransmit(0);
  isOpen = false;
  return 0;
}
void FakePort::LookAtCarrier() {
  ++carrierLooks;
  carrierKnown_ = true;
  carrierSeen_ = CarrierNow();
}
int FakePort::PortCarrier(int) {
  if (!isOpen) return kPortNotOpen;
  // Only the first query after opening looks for itself. Later ones repeat the last answer until a
  // read, a wait or a full block looks again.
  if (!carrierKnown_) LookAtCarrier();
  return carrierSeen_ ? 1 : 0;
}
void FakePort::PortNoteWait(int, bool) {
  if (isOpen) LookAtCarrier();
}
int FakePort::PortClearToSend(int) {
  if (!isOpen) return kPortNotOpen;
  if (ctsOffUntilMs && clock_.nowMs < *ctsOffUntilMs) return 0;
  return cts ? 1 : 0;
}
int FakePort::PortPut(int, uint8_t byte) {
  if (!isOpen) return kPortNotOpen;
  if (Dropped()) return 0;
  pending_[pendingLen_++] = static_cast<char>(byte);
  if (pendingLen_ == pending_.size()) {
    // The flush comes before the look because carrierDropAfterBytes is measured against sent_. It
    // also empties pending_, which keeps the next index in range.
    PortFlushTransmit(0);
    LookAtCarrier();
  }
  return 0;
}
size_t FakePort::PortPutRun(int port, const uint8_t* bytes, size_t n) {
  if (n == 0) return 0;
  if (PortClearToSend(port) == 0) return 0;
  if (!isOpen) return n;  // as PortPut: nothing goes out
  size_t done = 0;
  while (done < n && !Dropped()) {
    // Fills what is left of the block. With 1000 bytes pending, a run of 3000 goes in as 24, 1024
    // and 1024, and 928 stay pending.
    const size_t room = std::min(n - done, pending_.size() - pendingLen_);
    std::memcpy(pending_.data() + pendingLen_, bytes + done, room);
    pendingLen_ += room;
    done += room;
    if (pendingLen_ == pending_.size()) {
      PortFlushTransmit(port);
      LookAtCarrier();
    }
  }
  // A run cut short by a loss still counts as taken in full, just as PortPut swallows single bytes
  // then.
  return n;
}
int FakePort::PortGet(int, int ticks) {
  if (!isOpen) return kPortNotOpen;
  // A read that may wait sends the buffered output first; a mere poll with 0 ticks leaves it
  // buffered.
  if (ticks > 0) PortFlushTransmit(0);
  // Ticks run at 18.2 a second, so 18 ticks give 180000 / 182 = 989 ms. For a negative count the
  // value is meaningless, but the test of ticks below returns before it is used.
  const uint64_t deadline = clock_.nowMs + static_cast<uint64_t>(ticks) * 10000 / 182;
  for (;;) {
    LookAtCarrier();  // every read looks at the line
    if (!rx_.empty() && rx_.front().first <= clock_.nowMs) {
      uint8_t b = rx_.front().second;
      rx_.pop_front();
      return b;
    }
    if (ticks <= 0 || clock_.nowMs >= deadline || clock_.HangUpRequested()) return kPortNoByte;
    uint64_t next = rx_.empty() ? deadline : std::min(deadline, rx_.front().first);
    if (clock_.hangUpAtMs) next = std::min(next, *clock_.hangUpAtMs);
    // Moves on by at least 1 ms, so the loop reaches its deadline even when next is not ahead of
    // the clock.
    clock_.nowMs = std::max(next, clock_.nowMs + 1);
  }
}
int FakePort::PortKeyDueMs(int) const {
  return isOpen && !rx_.empty() && rx_.front().first <= clock_.nowMs ? 0 : -1;
}
int FakePort::PortFlushReceive(int) {
  // Only bytes already due are thrown away; those scripted for later still arrive.
  if (!isOpen) return kPortNotOpen;
  while (!rx_.empty() && rx_.front().first <= clock_.nowMs) rx_.pop_front();
  if (logCalls) calls.push_back("FlushReceive");
  return 0;
}
void FakePort::PortExpectReport(int, bool on) {
  if (logCalls) calls.push_back(on ? "ExpectReport on" : "ExpectReport off");
}
void FakePort::PortFlushTransmit(int) {
  if (pendingLen_ == 0) return;
  if (Dropped()) {
    pendingLen_ = 0;  // the line has gone: nobody gets it
    return;
  }
  // The hook runs while the bytes are still in pending_, so Sent() called from it counts them
  // once.
  if (sendsWait && sendWait_) sendWait_();
  sent_.append(pending_.data(), pendingLen_);
  pendingLen_ = 0;
  ++writes;
}

}  // namespace tovrix
