// The caller's line as tovrix-line holds it: which descriptors (one both ways, or
// a pipe pair), what they are, the settings found on them (put back at the end)
// and the settings the relay runs with (set again after every loan, since a door
// killed with -9 leaves them as it had them).
#pragma once

#include <termios.h>

#include <string>

#include "platform/line/LoanProtocol.h"
#include "platform/unix/SocketKeepAlive.h"

namespace tovrix::line {

class CallerLine {
 public:
  CallerLine() = default;
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // where: empty for standard input and output, "fd:N", or a device path. False
  // with the reason when that is no line.
  bool Take(const std::string& where, std::string& error);

  int In() const { return in_; }
  int Out() const { return out_; }
  loan::LineKind Kind() const { return kind_; }
  bool IsSocket() const { return kind_ == loan::LineKind::Socket; }
  // True when fd is the caller's line too (standard error under inetd, say).
  bool Is(int fd) const;
  // "stdio (socket)", "fd:5 (terminal)", "/dev/ttyS1 (terminal)", "stdio (pipe pair)".
  std::string Describe() const;

  // True when the caller has hung up, as far as a look without reading can tell.
  bool HungUp() const;
  // Non-blocking, raw on a terminal, keepalive on TCP, closed on exec.
  void Apply();
  // A socket's both directions shut for everyone who holds it, a door on loan
  // too: the way to hang up a call that is not ours alone.
  void ShutDown();
  // The settings found, put back; a device we opened is closed.
  void PutBack();

 private:
  std::string where_;
  int in_ = -1, out_ = -1;
  bool opened_ = false;  // a device we opened ourselves
  loan::LineKind kind_ = loan::LineKind::Socket;
  bool taken_ = false;
  int inFlags_ = -1, outFlags_ = -1;
  bool inTty_ = false, outTty_ = false;
  termios inFound_{}, outFound_{}, inRaw_{}, outRaw_{};
  KeepAliveSettings inKeep_, outKeep_;
};

}  // namespace tovrix::line
