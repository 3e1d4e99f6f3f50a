// The seam between Tovrix and the machine it runs on. Everything above this header
// reaches files, the serial line, the local screen, the keyboard and the clock only
// through these interfaces; platform/unix holds the Linux side and platform/fake the
// test doubles behind the same interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/DiagnosticLog.h"

namespace tovrix {

class Console;

// ---------------------------------------------------------------------------
// Files: DOS paths, DOS sharing modes, DOS error codes.
// ---------------------------------------------------------------------------

// DOS error codes that the program tells apart.
constexpr int kDosOk = 0;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;
constexpr int kDosSharingViolation = 32;
constexpr int kDosLockViolation = 33;

// DOS open-mode bytes (bits 0-2 access, bits 4-6 sharing).
constexpr uint8_t kModeReadDenyWrite = 0x20;       // shared lock
constexpr uint8_t kModeReadWriteExclusive = 0x12;  // exclusive lock

using FileId = int;

// Why a file was not found or not opened, for the diagnostic log.
struct FileFailure {
  std::string linuxPath;  // where the DOS path led, as far as it could be followed
  std::string reason;     // the system's message, with a hint where one helps
  int err = 0;            // the errno value behind it, 0 when none
};

// The largest file the program handles: sizes and positions are 32-bit numbers, and
// a directory search reports a size as a signed one. A larger file is found by no
// search, and an open one reports its size and positions as EOVERFLOW.
constexpr uint32_t kMaxFileSize = 0x7FFFFFFF;

// What a look at whether a file's locks keep other nodes out found.
struct LockCheck {
  enum class Outcome {
    Exclude,       // a second open's write lock was refused, as it must be
    DoNotExclude,  // it was granted: every node's lock is granted there
    NotChecked,    // the look could not be made (reason says why)
  };
  Outcome outcome = Outcome::NotChecked;
  std::string linuxPath;   // where the DOS path led, empty when it found no file
  std::string fileSystem;  // DoNotExclude: the file system's type, as the mount table names it
  std::string reason;      // NotChecked: what was refused, with the system's message
  int err = 0;             // NotChecked: the errno value behind it
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Size of the first regular file that a directory search for the DOS path finds
  // (the last component may hold * and ?; a trailing dot means "no extension"),
  // or -1 when none is found or that file is larger than kMaxFileSize.
  virtual int32_t ProbeFileSize(const std::string& dosPath) = 0;

  // Opens an existing file, found as the search finds it, with a DOS open mode; the
  // sharing part becomes a lock on the whole file, which conflicts with the locks
  // of every other open, this process's own included. Returns kDosOk and sets id,
  // or a DOS error code (kDosFileNotFound for a missing file or directory,
  // kDosSharingViolation for a refused lock).
  virtual int Open(const std::string& dosPath, uint8_t openMode, FileId& id) = 0;

  // Creates a new empty file opened for reading and writing (no lock). Never over
  // an existing file, whatever the case of its name: that is kDosAccessDenied. A
  // missing directory, or a name with wildcards or without one, is
  // kDosPathNotFound.
  virtual int Create(const std::string& dosPath, FileId& id) = 0;

  // Opens an existing file for reading without any lock (text files: TX.CFG and the
  // information files). Returns kDosOk or a DOS error code.
  virtual int OpenText(const std::string& dosPath, FileId& id) = 0;

  // Transfers on an open file. Each returns 0 or an errno value; a non-zero value is
  // a fatal I/O error for the caller. A size or position beyond kMaxFileSize is
  // EOVERFLOW.
  virtual int Seek(FileId id, uint32_t pos) = 0;
  virtual int SeekEnd(FileId id, uint32_t& pos) = 0;
  virtual int Tell(FileId id, uint32_t& pos) = 0;
  virtual int Size(FileId id, uint32_t& size) = 0;
  virtual int Read(FileId id, void* buf, size_t n, size_t& got) = 0;
  virtual int Write(FileId id, const void* buf, size_t n, size_t& put) = 0;
  virtual int Close(FileId id) = 0;

  // Whether the file's locks keep another node out: a read lock is taken through
  // one open of the file and a write lock tried through a second, opened for
  // writing as an exclusive Open opens it, and both are let go at once. A file
  // system that does not carry the locks between nodes (some FUSE mounts) grants
  // the second. A read lock refused because another node holds the file proves
  // that they exclude. Where an open is refused nothing is locked at all.
  virtual LockCheck CheckLocksExclude(const std::string& dosPath) = 0;

  // Why the latest ProbeFileSize found nothing, or the latest Open, Create or
  // OpenText failed.
  virtual FileFailure LastFailure() const { return {}; }
  // Where a DOS path leads on this machine, for the log: the path of the file a
  // search finds, or empty text when it finds none.
  virtual std::string LinuxPathOf(const std::string& /*dosPath*/) { return ""; }
};

// ---------------------------------------------------------------------------
// Serial port: the kit's thirteen operations, plus what a Linux line needs.
// Every operation on a port that is not open answers a negative value at once.
// ---------------------------------------------------------------------------

constexpr int kPortNotOpen = -2;  // any negative but -1 means "not open"
constexpr int kPortNoByte = -1;   // PortGet: nothing arrived in time

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual int PortSetBase(int port, uint16_t base) = 0;
  virtual int PortSetIrq(int port, int irq) = 0;
  virtual int PortSetReceiveBuffer(int port, uint8_t* buffer, int sizeCode) = 0;
  virtual int PortSetTransmitBuffer(int port, uint8_t* buffer, int sizeCode) = 0;
  virtual int PortSetLine(int port, int parity, int stopBits, int wordLength) = 0;
  virtual int PortOpen(int port, int speedCode) = 0;
  virtual int PortSetFifo(int port, int trigger) = 0;
  virtual int PortClose(int port) = 0;
  // >0 carrier, 0 none, <0 not open. Answers from the line's last known state,
  // which every read and wait (PortGet, PortNoteWait) and every full transmit block
  // refresh: a loss is seen within one block, and nothing is sent after it.
  virtual int PortCarrier(int port) = 0;
  // 0 wait; anything else (negative too) send.
  virtual int PortClearToSend(int port) = 0;
  virtual int PortPut(int port, uint8_t byte) = 0;
  // A run of bytes as SendChar sends them while clear-to-send holds: for each
  // byte in turn PortClearToSend is asked, and the byte is put unless it answered
  // 0. Returns how many were put; fewer than n means the answer for the next one
  // was 0. A port may do this faster, never differently.
  virtual size_t PortPutRun(int port, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (PortClearToSend(port) == 0) return i;
      PortPut(port, bytes[i]);
    }
    return n;
  }
  // 0-255 oldest byte; kPortNoByte none within ticks (18.2 a second); other <0 not open.
  // Sends whatever waits in the transmit buffer before it waits.
  virtual int PortGet(int port, int ticks) = 0;
  virtual int PortFlushReceive(int port) = 0;

  // Sends the transmit buffer now (before every wait of the program).
  virtual void PortFlushTransmit(int port) = 0;
  // A descriptor that becomes readable when the caller sends, or -1.
  virtual int PortWaitFd(int port) const = 0;
  // Called each time a send must wait for a line that takes nothing more (a
  // caller who has stopped reading): the program brings its own screen up to date
  // there, as it does before each of its own waits.
  virtual void PortSetSendWaitHook(int /*port*/, std::function<void()> /*hook*/) {}
  // A wait that watched PortWaitFd() has just ended: woke false means it timed
  // out, so nothing came in, the line did not hang up, and the next look need not
  // ask the system again; true takes back what an earlier quiet wait proved, and
  // is what any other wait (a pause, a clear-to-send wait) reports.
  virtual void PortNoteWait(int /*port*/, bool /*woke*/) {}
  // What an open port is on this machine, for the diagnostic log: the device
  // path, "fd:N" or "stdio", and the kind of line.
  virtual std::string PortLine(int /*port*/) const { return ""; }
  // On while the program waits for a report it asked the caller's terminal for:
  // the caller's bytes then come exactly as sent. Whatever is left of a report
  // that is still unfinished when it goes off is removed, never read as keys.
  virtual void PortExpectReport(int port, bool on) = 0;
  // In how many milliseconds the port has a key to give without any further
  // input: 0 when one is ready now (a wait on PortWaitFd() would not wake for it),
  // n when a key held back on time falls due, -1 when none. A wait should not
  // outlast it.
  virtual int PortKeyDueMs(int /*port*/) const { return -1; }
  // A descriptor that becomes readable when the line's modem status changes (the
  // carrier or clear-to-send), or -1.
  virtual int PortEventFd(int /*port*/) const { return -1; }
  // In how many milliseconds the carrier must be looked at again because nothing
  // would wake a wait when it drops (DCD without modem-status events), or -1.
  virtual int PortCarrierDueMs(int /*port*/) const { return -1; }
};

// ---------------------------------------------------------------------------
// Local keyboard.
// ---------------------------------------------------------------------------

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A key is waiting (an extended key's second code counts as waiting).
  virtual bool KeyPressed() = 0;
  // The next key: a byte, or 0 followed on the next call by the scan code of an
  // extended key. Called only after KeyPressed() answered true.
  virtual uint8_t ReadKey() = 0;
  // A key already taken off stdin and decoded, without asking the system: a wait
  // on WaitFd() would not wake for it.
  virtual bool KeyQueued() const = 0;
  // A wait that watched WaitFd() has just timed out: nothing came in, so the next
  // look need not ask the system again.
  virtual void NoteNoInput() {}
  // Ctrl-C ends the program while the break key is enabled (the default).
  virtual void SetBreakEnabled(bool enabled) = 0;
  // True once when a break came in while enabled.
  virtual bool TakeBreak() = 0;
  // A descriptor that becomes readable when a key comes, or -1.
  virtual int WaitFd() const = 0;
  // In how many milliseconds a key held back on time (a lone ESC) settles without
  // any further input: 0 now, -1 when none is held. A wait should not outlast it.
  virtual int KeyDueMs() const { return -1; }
  // Puts the terminal back as it was found.
  virtual void Restore() = 0;
};

// ---------------------------------------------------------------------------
// Clock.
// ---------------------------------------------------------------------------

// A wait without a time limit.
constexpr unsigned kWaitForever = 0xFFFFFFFFu;

struct TimeOfDay {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  // Sleeps; callers flush the port first.
  virtual void Pause(unsigned ms) = 0;
  // Waits until one of the descriptors (entries of -1 are skipped) is readable, a
  // hang-up is requested, or at most ms milliseconds have passed (kWaitForever:
  // no limit). False when the time ran out with none of them ready. The fake
  // advances its time to whichever comes first instead.
  virtual bool WaitForInput(std::span<const int> fds, unsigned ms) = 0;
  // The host asked the visit to end as if the line had dropped (a hang-up or a
  // termination signal). From then on every pause and wait returns at once.
  virtual bool HangUpRequested() const = 0;
  // The name of what asked for the end ("SIGHUP", "SIGTERM"), for the log.
  virtual std::string HangUpCause() const { return "hang-up request"; }
};

// The set of services one visit runs on.
struct Platform {
  FileSystem& files;
  SerialPort& port;
  Console& console;
  Keyboard& keyboard;
  Clock& clock;
  DiagnosticLog& log;
};

}  // namespace tovrix
