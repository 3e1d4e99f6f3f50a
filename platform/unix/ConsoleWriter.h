// Output to the sysop's screen that never holds up the visit. The screen only
// mirrors what the caller gets: when it stops taking output (a terminal on hold, a
// pipe nobody reads, a stalled remote session), the visit goes on, and what the
// screen cannot take waits here until it drains again, or is left out by the
// display that feeds it.
#pragma once

#include <cstddef>
#include <string>

namespace tovrix {

class ConsoleWriter {
 public:
  // The longest a write waits for a console that takes output slowly; once it has
  // been found stuck, writes do not wait at all until it takes everything again.
  static constexpr int kWaitMs = 100;
  // The last write, as the program ends.
  static constexpr int kFinalWaitMs = 250;

  // fd is the console (standard output). Its open file description, usually
  // shared with the sysop's shell, is left as it is: a non-blocking one of our own
  // is opened beside it for a terminal or a pipe; a socket is sent to without
  // waiting and a regular file written as ever. A pipe whose reader goes away
  // raises SIGPIPE, which the program ignores.
  explicit ConsoleWriter(int fd);
  // fd is a terminal that another job holds (the program runs in the background
  // of a shell): under `stty tostop` nothing is written to it, looked at before
  // every write so a change during the visit counts, and otherwise SIGTTOU is held
  // off for each write, so job control never stops the visit.
  static ConsoleWriter ForHeldTerminal(int fd);
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;
  ConsoleWriter(ConsoleWriter&& other) noexcept;

  void Append(const std::string& bytes);
  // Writes what the console takes, waiting for it at most kWaitMs, and not at all
  // when it was found stuck before or a hang-up was requested. True when nothing
  // is left waiting.
  bool Send();
  // The end of the program: what is left gets a last wait of at most kFinalWaitMs,
  // unless the console is stuck.
  bool Drain();
  size_t Backlog() const { return buffer_.size() - head_; }
  void Discard();
  bool Stuck() const { return stuck_; }
  // Nothing reads the console any more; whatever is written is dropped.
  bool Gone() const;
  // Where a crash handler may write without ever waiting (when one can be had).
  int Descriptor() const { return fd_; }

 private:
  enum class Kind {
    Stream,  // our own non-blocking description of a terminal or pipe
    Socket,  // sent to without waiting
    File,    // a regular file: writes never wait for a reader
    Gated,   // no description of our own: small writes when poll says there is room
    Gone,    // nothing reads it any more: output is dropped
  };

  // Writes what goes without waiting.
  void WriteNow();
  void WriteAvailable();
  // Waits up to ms for room and writes; true when nothing is left.
  enum class OnHangUp { Stop, Finish };
  bool WaitAndWrite(int ms, OnHangUp onHangUp);
  void Consume(size_t n);
  void Lose();

  int fd_ = -1;
  bool ownFd_ = false;
  bool held_ = false;
  Kind kind_ = Kind::Gone;
  std::string buffer_;
  size_t head_ = 0;  // bytes of buffer_ already written
  bool stuck_ = false;
};

}  // namespace tovrix
