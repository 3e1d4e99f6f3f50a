// Test doubles for every service of the platform seam. Time is simulated: a pause or
// a wait advances the fake clock at once, so minute-long retries run in microseconds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "session/Session.h"

namespace tovrix {

class FakeClock : public Clock {
 public:
  uint64_t nowMs = 12 * 3600 * 1000;  // noon
  // A test that never ends its loop fails instead of hanging: simulated time past
  // this limit throws.
  uint64_t limitMs = 12 * 3600 * 1000 + 4 * 3600 * 1000;
  TimeOfDay Now() override;
  void Pause(unsigned ms) override;
  bool WaitForInput(std::span<const int> fds, unsigned ms) override;
  bool HangUpRequested() const override { return hangUpAtMs && nowMs >= *hangUpAtMs; }
  void Advance(uint64_t ms) { nowMs += ms; }
  std::vector<unsigned> pauses;  // every Pause, in order
  // The hang-up request comes at this simulated time; a pause or wait that spans
  // it ends there, one that starts later returns at once.
  std::optional<uint64_t> hangUpAtMs;
  void RequestHangUp() { hangUpAtMs = nowMs; }
  // How far a wait of ms from now may run: up to a pending request, not past it.
  uint64_t WaitEnd(uint64_t ms) const;
  // Back to noon with the default limit, no pauses recorded, no hang-up request.
  void Reset();
};

// An in-memory file tree. Paths are compared as DOS compares them: '\' and '/'
// alike, case-insensitive, a trailing dot meaning "no extension".
class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(FakeClock& clock) : clock_(clock) {}

  struct File {
    std::string bytes;
    uint64_t heldUntilMs = 0;  // another node holds it until then
    bool heldForever = false;
    bool hidden = false;
  };

  void Put(const std::string& path, const std::string& bytes);
  void Put(const std::string& path, const std::vector<uint8_t>& bytes);
  void Remove(const std::string& path);
  bool Exists(const std::string& path) const;
  std::string Get(const std::string& path) const;  // empty when missing
  File* Find(const std::string& path);
  // Another node holds the file for ms from now (or for ever).
  void HoldFor(const std::string& path, uint64_t ms);
  void HoldForever(const std::string& path);

  int openAttempts = 0;            // every Open and Create call
  int readErrno = 0;               // when set, every Read fails with it
  std::optional<size_t> diskRoom;  // when set, writes stop after this many more bytes
  std::vector<std::string> opened;  // paths of successful opens, in order

  int32_t ProbeFileSize(const std::string& dosPath) override;
  int Open(const std::string& dosPath, uint8_t openMode, FileId& id) override;
  int Create(const std::string& dosPath, FileId& id) override;
  int OpenText(const std::string& dosPath, FileId& id) override;
  int Seek(FileId id, uint32_t pos) override;
  int SeekEnd(FileId id, uint32_t& pos) override;
  int Tell(FileId id, uint32_t& pos) override;
  int Size(FileId id, uint32_t& size) override;
  int Read(FileId id, void* buf, size_t n, size_t& got) override;
  int Write(FileId id, const void* buf, size_t n, size_t& put) override;
  int Close(FileId id) override;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  static std::string Key(const std::string& path);
  // Hashes and compares keys, and DOS paths as their keys, without building a key
  // or calling memcmp (which the fuzzer's hooks watch): every file access, and a
  // visit's hundreds of index-file probes, look up a path.
  struct DosName {
    std::string_view path;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(const std::string& key) const;
    size_t operator()(DosName name) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const;
    bool operator()(const std::string& key, DosName name) const;
    bool operator()(DosName name, const std::string& key) const;
  };

  // Remembers the tree as it is now. Restore() brings back exactly that tree, with
  // no file open and the counters and failure settings above cleared; it copies
  // back only the files changed since, so many runs can start from one board.
  void Snapshot();
  void Restore();
  // The file as the snapshot holds it; nullptr when it had none (or no snapshot).
  const File* InSnapshot(const std::string& path) const;
  // Keys (see Key) of the files that Create or Write touched since the start or
  // the last Restore: the only files whose bytes the program can have changed.
  const std::set<std::string>& Written() const { return written_; }

 private:
  struct Handle {
    std::string key;
    uint32_t pos = 0;
  };
  using Tree = std::unordered_map<std::string, File, KeyHash, KeyEqual>;
  void Touch(const std::string& key);
  FakeClock& clock_;
  Tree files_;
  std::map<FileId, Handle> handles_;
  FileId next_ = 1;
  std::optional<Tree> snapshot_;
  std::set<std::string> touched_;  // changed since the snapshot
  std::set<std::string> written_;
};

class FakePort : public SerialPort {
 public:
  explicit FakePort(FakeClock& clock) : clock_(clock) {}

  // Script: bytes that arrive from the caller, now or at a later time.
  void Receive(const std::string& bytes, uint64_t afterMs = 0);
  // Everything the program sent, flushed or still buffered.
  std::string Sent() const { return sent_ + std::string(pending_.data(), pendingLen_); }
  void ClearSent() {
    sent_.clear();
    pendingLen_ = 0;
  }
  int writes = 0;  // flushes of a non-empty transmit buffer

  bool carrier = true;
  std::optional<uint64_t> carrierDropAtMs;   // carrier goes at this time
  std::optional<size_t> carrierDropAfterBytes;  // carrier goes once this many bytes were sent
  bool cts = true;
  std::optional<uint64_t> ctsOffUntilMs;  // CTS low until then
  int openResult = 0;
  std::vector<std::string> calls;  // operation names (and arguments) in order
  bool logCalls = true;            // off: calls stays empty (a run that never looks)
  bool isOpen = false;
  int openedSpeedCode = -1;
  uint16_t base = 0;
  int irq = -1;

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

  size_t ReceivePending() const { return rx_.size(); }
  // When the next scripted byte arrives (it may have arrived already), if any.
  std::optional<uint64_t> NextReceiveAtMs() const;
  // Closed, nothing scripted or sent, every setting back to its default.
  void Reset();

 private:
  bool CarrierNow() const;
  FakeClock& clock_;
  std::deque<std::pair<uint64_t, uint8_t>> rx_;
  std::string sent_;
  // The transmit buffer, a plain array: every byte the program sends passes here.
  std::array<char, 1024> pending_{};
  size_t pendingLen_ = 0;
};

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}
  void Type(const std::string& keys, uint64_t afterMs = 0);
  void TypeExtended(uint8_t scan, uint64_t afterMs = 0);
  void PressBreak() { if (breakEnabled) breakPending = true; }

  bool KeyPressed() override;
  bool KeyQueued() const override { return !keys_.empty() && keys_.front().first <= clock_.nowMs; }
  uint8_t ReadKey() override;
  void SetBreakEnabled(bool enabled) override { breakEnabled = enabled; }
  bool TakeBreak() override;
  int WaitFd() const override { return -1; }
  void Restore() override { restored = true; }

  bool breakEnabled = true;
  bool breakPending = false;
  bool restored = false;
  size_t Pending() const { return keys_.size(); }
  // When the next typed key comes (it may have come already), if any.
  std::optional<uint64_t> NextKeyAtMs() const;
  // No keys typed, the break key enabled and nothing pending.
  void Reset();

 private:
  FakeClock& clock_;
  std::deque<std::pair<uint64_t, uint8_t>> keys_;
};

// One visit's worth of fakes, with a Context wired to them.
struct FakeWorld {
  FakeClock clock;
  FakeFileSystem files{clock};
  FakePort port{clock};
  FakeKeyboard keyboard{clock};
  Console console;
  Context ctx{Platform{files, port, console, keyboard, clock}};

  const ScreenModel& screen() const { return console.Screen(); }
  // Puts the visit in remote mode with an open port (PortIndex 0).
  void GoRemote();
};

}  // namespace tovrix
