// Test doubles for every service of the platform seam. Time is simulated: a pause or
// a wait advances the fake clock at once, so minute-long retries run in microseconds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Console.h"
#include "platform/Platform.h"

namespace tovrix {

class FakeClock : public Clock {
 public:
  static constexpr uint64_t kNoonMs = 12 * 3600 * 1000;
  static constexpr uint64_t kDefaultLimitMs = 4 * 3600 * 1000;
  uint64_t nowMs = kNoonMs;
  // A test that never ends its loop fails instead of hanging: simulated time past
  // this limit throws.
  uint64_t limitMs = kNoonMs + kDefaultLimitMs;
  // Back to noon with the default limit, no pauses or waits recorded, no hang-up
  // request; the fakes watching it stay.
  void Reset();
  TimeOfDay Now() override;
  void Pause(unsigned ms) override;
  bool WaitForInput(std::span<const int> fds, unsigned ms) override;
  bool HangUpRequested() const override { return hangUpAtMs && nowMs >= *hangUpAtMs; }
  std::string HangUpCause() const override { return hangUpCause; }
  std::string hangUpCause = "SIGHUP";
  // Time that passes doing something (a slow read): throws past limitMs.
  void Spend(uint64_t ms);
  std::vector<unsigned> pauses;  // every Pause, in order
  // The hang-up request comes at this simulated time; a pause or wait that spans
  // it ends there, one that starts later returns at once.
  std::optional<uint64_t> hangUpAtMs;
  void RequestHangUp() { hangUpAtMs = nowMs; }
  // How far a wait of ms from now may run: up to a pending request, not past it.
  uint64_t WaitEnd(uint64_t ms) const;
  // The fakes that hold input for later tell the clock when it comes, so that a
  // wait for input ends there, as a real one would. A wait with nothing to end it
  // (no limit, no input to come) throws instead of hanging the test.
  using NextInput = std::function<std::optional<uint64_t>()>;
  void Watch(const void* owner, NextInput next);
  void Unwatch(const void* owner);
  std::vector<unsigned> waits;  // the limit of every WaitForInput, in order

 private:
  std::vector<std::pair<const void*, NextInput>> sources_;
};

// An in-memory tree of directories and files that answers as the Linux side does.
// Paths follow the one DOS rule (platform/DosPath.h), with every drive mapped:
// drive X is the directory "X:", a leading '\' is drive C, a leading '/' a Linux
// path, anything else relative to the current directory. Names keep the case they
// were put with and are looked up exactly first, then ignoring case; names that
// start with a dot are hidden. Opens take the locks of their sharing modes, and
// these conflict between any two handles, as open-file-description locks do.
//
// Where it cannot be the same: the failure reason is the system's message alone
// (the real one adds where the path led and why), ".." never leaves a drive's
// root, and a virtual file is read-only (a write answers EIO).
class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(FakeClock& clock) : clock_(clock) {}

  struct File {
    std::string bytes;
    // Set: the file is this long and holds `pattern` over and over; bytes stays
    // empty, so a file of many gigabytes costs nothing.
    std::optional<uint64_t> virtualSize;
    std::string pattern;
    uint64_t heldUntilMs = 0;  // another node holds it until then
    bool heldForever = false;
    // This user may not write it: an open for writing is refused with EACCES, as
    // Linux refuses it to anyone but root.
    bool readOnly = false;
    uint64_t Length() const { return virtualSize ? *virtualSize : bytes.size(); }
  };

  // Setting up, as a test writes files on Linux: the directories on the way are
  // made, and the file gets exactly the name given (a file of that very name is
  // overwritten in place, so handles open on it see the new bytes).
  void Put(const std::string& path, const std::string& bytes);
  void Put(const std::string& path, const std::vector<uint8_t>& bytes);
  // A file of size bytes, pattern repeated, that is never held in memory.
  void PutVirtual(const std::string& path, uint64_t size, const std::string& pattern);
  void MakeDirectory(const std::string& path);
  // These find a file as the program does (exact name first, then ignoring case; a
  // trailing dot), hidden files included.
  void Remove(const std::string& path);
  bool Exists(const std::string& path) const;
  std::string Get(const std::string& path) const;  // empty when missing
  File* Find(const std::string& path);
  // Another node holds the file exclusively for ms from now (or for ever): every
  // open that takes a lock is refused, an open without one goes ahead. A missing
  // file is first put, empty.
  void HoldFor(const std::string& path, uint64_t ms);
  void HoldForever(const std::string& path);

  int openAttempts = 0;            // every Open and Create call
  int lockRefusals = 0;            // opens refused because another handle or node holds the file
  uint8_t lastOpenMode = 0;        // the DOS open mode of the latest Open
  int readErrno = 0;               // when set, every Read fails with it
  int openTextErrno = 0;           // when set, every OpenText of a file found is refused with it
  std::optional<size_t> diskRoom;  // when set, writes stop after this many more bytes
  // False: the tree is on a file system that does not carry locks between opens
  // (bindfs forwarding locks from several threads): every lock is granted, whatever
  // another handle or node holds, and CheckLocksExclude names fileSystemType.
  bool locksExclude = true;
  static constexpr const char* kFileSystemType = "fuse";
  std::string fileSystemType = kFileSystemType;
  std::vector<std::string> opened;  // paths of successful opens, in order
  // Runs at the start of every Open, Create and OpenText with the path asked for:
  // where another process may change the file after it was probed.
  std::function<void(const std::string&)> beforeOpen;
  // Every Read takes this long on the clock, as on a slow disk.
  unsigned readMs = 0;
  uint64_t bytesRead = 0;  // by every Read together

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
  LockCheck CheckLocksExclude(const std::string& dosPath) override;
  // The path in the tree as far as it was followed, with the rest as asked; the
  // errno value the Linux side gives; and "No such file or directory", "locked by
  // another process" or the system's message for that value.
  FileFailure LastFailure() const override {
    ++failureExplanations;
    return lastFailure_;
  }
  mutable int failureExplanations = 0;  // calls of LastFailure
  std::string LinuxPathOf(const std::string& dosPath) override { return TreePath(dosPath); }
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  // Remembers the tree as it is now. Restore() brings back exactly that tree, with
  // no file open and the counters and failure settings above cleared, so many
  // runs can start from one board.
  void Snapshot();
  void Restore();
  // The file as the snapshot holds it; nullptr when it had none (or no snapshot).
  const File* InSnapshot(const std::string& path) const;
  // Where a path leads in the tree ("C:/BBS/USERS.DAT", as the file was put), or
  // empty text when it finds no file.
  std::string TreePath(const std::string& path) const;
  // The tree paths of the files that Create or Write touched since the start or
  // the last Restore: the only files whose bytes the program can have changed.
  const std::set<std::string>& Written() const { return written_; }

 private:
  enum class Lock { None, Shared, Exclusive };
  struct Dir {
    std::map<std::string, std::shared_ptr<File>> files;  // by name, in byte order
    std::set<std::string> dirs;
    // The names that are not hidden, by their upper-case form: a look that
    // ignores case is one find, not a pass over a big directory.
    std::map<std::string, std::set<std::string>> foldedFiles, foldedDirs;
    void AddFile(const std::string& name, std::shared_ptr<File> file);
    bool AddDir(const std::string& name);  // false: it was there
    void RemoveFile(const std::string& name);
  };
  struct Handle {
    std::shared_ptr<File> file;
    std::string path;  // in the tree
    uint64_t pos = 0;
    bool canRead = false, canWrite = false;
    Lock lock = Lock::None;
  };
  // Where a path led: the directory reached, the file found in it (or none), and
  // for a failure the DOS code, the errno value and the path as far as followed.
  struct Found {
    int code = kDosOk;
    std::string dir, name;
    std::shared_ptr<File> file;
    int err = 0;
    std::string followed;
  };
  enum class Sight { Program, Everything };

  using Tree = std::map<std::string, Dir>;  // by their path in the tree
  Dir* DirAt(const std::string& path);
  const Dir* DirAt(const std::string& path) const;
  static const Dir* DirIn(const Tree& tree, const std::string& path);
  bool WalkIn(const Tree& tree, const std::string& dosPath, Found& f, std::string& last) const;
  // Valid until a name comes or goes.
  const Found& Resolve(const std::string& dosPath, Sight sight) const;
  Found ResolveIn(const Tree& tree, const std::string& dosPath, Sight sight) const;
  static Tree DeepCopy(const Tree& tree);
  static File* FileIn(Tree& tree, const std::string& treePath);
  // A name came or went: what paths resolve to may differ now.
  void Reshaped();
  // Makes the directories of path (all but its last name when name is given, which
  // then gets that last name); returns where they end.
  std::string PutPath(const std::string& path, std::string* name);
  File& PutFile(const std::string& path);
  void SetFailure(const std::string& path, int err, bool lock = false);
  int Adopt(std::shared_ptr<File> file, std::string treePath, bool canRead, bool canWrite,
            Lock lock, const std::string& dosPath, FileId& id);

  FakeClock& clock_;
  FileFailure lastFailure_;
  Tree dirs_;  // a root is made when first used
  std::optional<Tree> snapshot_;
  std::set<std::string> written_;
  // Since the snapshot: the tree paths of files whose bytes or holds may have
  // changed, and whether a name came or went. A restore then copies back just
  // those files, and the whole tree only when its shape changed.
  std::set<std::string> touched_;
  bool reshaped_ = false;
  // Paths already resolved, for each sight, while the tree keeps its shape: a run
  // probes the same few hundred names again and again.
  mutable std::unordered_map<std::string, Found> resolved_[2];
  std::map<FileId, Handle> handles_;
  FileId next_ = 1;
};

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
  std::optional<uint64_t> carrierDropAtMs;   // carrier goes at this time
  std::optional<size_t> carrierDropAfterBytes;  // carrier goes once this many bytes went out (flushed)
  bool cts = true;
  std::optional<uint64_t> ctsOffUntilMs;  // CTS low until then
  int openResult = 0;
  std::vector<std::string> calls;  // operation names (and arguments) in order
  bool isOpen = false;
  bool logCalls = true;            // off: calls stays empty (a run that never looks)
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
  void PortSetSendWaitHook(int, std::function<void()> hook) override { sendWait_ = std::move(hook); }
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

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock);
  // When the next typed key comes (it may have come already), if any.
  std::optional<uint64_t> NextKeyAtMs() const;
  // No keys typed, the break key enabled and nothing pending.
  void Reset();
  ~FakeKeyboard() override { clock_.Unwatch(this); }
  FakeKeyboard(const FakeKeyboard&) = delete;
  FakeKeyboard& operator=(const FakeKeyboard&) = delete;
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

 private:
  FakeClock& clock_;
  std::deque<std::pair<uint64_t, uint8_t>> keys_;
};

// Keeps the events for tests to read.
class FakeDiagnosticLog : public DiagnosticLog {
 public:
  void SetVisit(unsigned n, unsigned u) override {
    node = std::to_string(n);
    user = std::to_string(u);
  }
  void Event(const std::string& text) override {
    events.push_back(text);
    lines.push_back("node=" + node + " user=" + user + " " + text);
  }
  // The events of one kind ("end", "file"), in order.
  std::vector<std::string> Of(const std::string& kind) const;

  std::string node = "-", user = "-";
  std::vector<std::string> events;  // the event texts, in order
  std::vector<std::string> lines;   // each with the node and user it was logged under
  bool writes = true;  // false: a log that writes nowhere, and says so
  bool Writes() const override { return writes; }
};

}  // namespace tovrix
