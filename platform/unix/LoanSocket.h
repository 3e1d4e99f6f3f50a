// The loan's Unix socket on Linux, for both ends: tovrix-line listens and lends,
// the door connects and borrows. The messages are platform/line/LoanProtocol's;
// this carries them, with the caller's descriptors passed as SCM_RIGHTS.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

#include "platform/line/LoanProtocol.h"

namespace tovrix {

// One end of a loan connection. Owns its socket and every descriptor that has
// arrived on it and was not taken.
class LoanConnection {
 public:
  explicit LoanConnection(int fd) : fd_(fd) {}
  ~LoanConnection();
  LoanConnection(const LoanConnection&) = delete;
  LoanConnection& operator=(const LoanConnection&) = delete;

  int Fd() const { return fd_; }
  // Sends a message whole, with fds attached to its first byte; waits for room at
  // most timeoutMs. False with the reason when it could not.
  bool Send(const loan::Message& message, std::span<const int> fds, std::string& error,
            int timeoutMs = 5000);

  enum class Got { Message, Nothing, Closed, Failed };
  // Reads what has arrived, without waiting, and gives the next whole message:
  // Nothing when none is complete yet, Closed at the peer's end (error says what
  // was cut short, if anything), Failed on a malformed message or a read error.
  Got Receive(loan::Message& message, std::string& error);
  // The descriptors that came with the bytes read so far, handed to the caller.
  std::vector<int> TakeDescriptors();
  // The peer's process and user, from the kernel (SO_PEERCRED).
  bool Peer(pid_t& pid, uid_t& uid) const;
  // The socket, no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
  loan::Decoder decoder_;
  std::vector<int> fds_;
};

// Makes the listening socket at path (the directory must exist); -1 and the
// reason when it cannot.
int ListenForLoans(const std::string& path, std::string& error);
// Accepts one connection, non-blocking and closed on exec; -1 when none waits.
int AcceptLoan(int listenFd);

// The door's side. A line borrowed: its descriptors (in == out unless it is a
// pipe pair), the connection that gives it back, and what the grant said.
struct BorrowedLine {
  int in = -1, out = -1;
  int connection = -1;
  loan::Grant grant;
};
enum class BorrowResult { Granted, Refused, Failed };
// Connects to the socket at path, asks, and waits for the answer at most
// timeoutMs, or until wakeFd (when not -1) is readable. Granted fills line;
// Refused gives the lender's reason in why; Failed says what went wrong.
BorrowResult BorrowLine(const std::string& path, int timeoutMs, int wakeFd, BorrowedLine& line,
                        std::string& why);
// Sends the Return and closes the connection. Nothing waits: a lender that has
// gone is simply not told.
void GiveLineBack(int connection, const loan::Return& back);

}  // namespace tovrix
