/*
 * Carries loan messages and the caller's descriptors over a Unix stream socket. LoanConnection is
 * the base for both ends: Send writes one encoded message, and Receive gathers bytes in decoder_
 * and descriptors in fds_ until a message is whole. BorrowLine builds the door's side on it:
 * connect, check the peer's uid, send Ask, wait for the answer, then check the descriptors against
 * the grant before handing them out. GiveLineBack later takes over the connection that BorrowLine
 * left open and sends the Return on it. Descriptors not handed out are closed by the destructor or
 * by CloseAll.
 */
#include "platform/unix/LoanSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unix/Monotonic.h"

namespace tovrix {
namespace {

// More descriptors than any grant carries: a peer that sends more is refused
// rather than having some of them lost.
constexpr size_t kMostDescriptors = 4;

bool FillAddress(const std::string& path, sockaddr_un& a, std::string& error) {
  a = {};
  a.sun_family = AF_UNIX;
  // The path must leave room for the NUL that zeroing a has put at the end: with Linux's 108-byte
  // sun_path, 107 bytes pass and 108 are refused.
  if (path.empty() || path.size() >= sizeof a.sun_path) {
    error = "the socket path is " + std::string(path.empty() ? "empty" : "too long") +
            " (at most " + std::to_string(sizeof a.sun_path - 1) + " bytes)";
    return false;
  }
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

// Waits until fd is ready for events, or the deadline (monotonic ms) passes, or
// wakeFd is readable. True when fd is ready.
bool WaitFor(int fd, short events, int64_t deadlineMs, int wakeFd, bool& woken) {
  woken = false;
  for (;;) {
    // Worked out anew on each turn, so signals that interrupt poll cannot stretch the wait; when
    // poll times out, revents stay 0 and the next turn ends the loop here.
    const int64_t left = deadlineMs - MonotonicMs();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int r = poll(p, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (wakeFd >= 0 && (p[1].revents & POLLIN)) {
      woken = true;
      return false;
    }
    // Errors and a peer's hang-up count as ready too; the caller's next send or receive then
    // reports them.
    if (p[0].revents != 0) return true;
  }
}

}  // namespace

LoanConnection::~LoanConnection() {
  CloseAll(fds_);
  if (fd_ >= 0) close(fd_);
}

bool LoanConnection::Send(const loan::Message& message, std::span<const int> fds,
                          std::string& error, int timeoutMs) {
  const std::vector<uint8_t> bytes = loan::Encode(message);
  const int64_t deadline = MonotonicMs() + timeoutMs;
  size_t off = 0;
  // The socket may take only part of the message: if 10 of 30 bytes go, off becomes 10 and the
  // next turn sends the other 20 without a control block, so the descriptors are not sent twice.
  while (off < bytes.size()) {
    iovec iov{const_cast<uint8_t*>(bytes.data() + off), bytes.size() - off};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)] = {};
    // The descriptors ride on the first byte, and only there.
    if (off == 0 && !fds.empty()) {
      if (fds.size() > kMostDescriptors) {
        error = "too many descriptors";
        return false;
      }
      m.msg_control = control;
      m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could end
    // the process; MSG_DONTWAIT leaves all waiting to WaitFor, which keeps the deadline.
    const ssize_t w = sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      off += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      bool woken = false;
      if (WaitFor(fd_, POLLOUT, deadline, -1, woken)) continue;
      error = "the peer took no message for " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    error = std::string("send: ") + std::strerror(errno);
    return false;
  }
  return true;
}

LoanConnection::Got LoanConnection::Receive(loan::Message& message, std::string& error) {
  for (;;) {
    // Asked before reading, since one recvmsg can bring in more than one message; the later ones
    // are then given out without a read.
    switch (decoder_.Next(message, error)) {
      case loan::Decoder::Result::Message: return Got::Message;
      case loan::Decoder::Result::Error: return Got::Failed;
      case loan::Decoder::Result::Incomplete: break;
    }
    uint8_t buf[4096];
    iovec iov{buf, sizeof buf};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)];
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks the descriptors close-on-exec as they arrive, so a program started
    // meanwhile does not inherit the caller's line.
    const ssize_t r = recvmsg(fd_, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::Nothing;
    if (r < 0) {
      error = std::string("receive: ") + std::strerror(errno);
      return Got::Failed;
    }
    // Stored before the truncation test below, so that the descriptors which did fit are owned by
    // fds_ and get closed with the connection.
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The header's length is taken off before dividing: two descriptors on a 64-bit system give
      // (24 - 16) / 4 = 2.
      const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < n; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds_.push_back(fd);
      }
    }
    if (m.msg_flags & MSG_CTRUNC) {
      error = "more descriptors came than a loan carries";
      return Got::Failed;
    }
    if (r == 0) {
      error = decoder_.Buffered() > 0 ? "the connection closed inside a message" : "";
      return Got::Closed;
    }
    decoder_.Feed(std::span<const uint8_t>(buf, static_cast<size_t>(r)));
  }
}

std::vector<int> LoanConnection::TakeDescriptors() {
  std::vector<int> out;
  out.swap(fds_);
  return out;
}

bool LoanConnection::Peer(pid_t& pid, uid_t& uid) const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  pid = cred.pid;
  uid = cred.uid;
  return true;
}

int ListenForLoans(const std::string& path, std::string& error) {
  sockaddr_un a;
  if (!FillAddress(path, a, error)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    // The reason is read before close, which may change errno.
    error = path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptLoan(int listenFd) {
  for (;;) {
    // Accepted sockets do not inherit the listener's flags on Linux, so both are asked for again.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    return fd;
  }
}

BorrowResult BorrowLine(const std::string& path, int timeoutMs, int wakeFd, BorrowedLine& line,
                        std::string& why) {
  sockaddr_un a;
  if (!FillAddress(path, a, why)) return BorrowResult::Failed;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return BorrowResult::Failed;
  }
  // From here c owns fd, so every return below closes it except the granted one, which calls
  // Release.
  LoanConnection c(fd);
  const int64_t deadline = MonotonicMs() + timeoutMs;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // A Unix socket connects at once or not at all (EAGAIN: the backlog is full).
    why = "no tovrix-line at " + path + ": " + std::strerror(errno);
    return BorrowResult::Failed;
  }
  // Whoever listens there holds the caller's line: it must be us, or root.
  pid_t peerPid = 0;
  uid_t peerUid = 0;
  if (!c.Peer(peerPid, peerUid)) {
    why = std::string("SO_PEERCRED: ") + std::strerror(errno);
    return BorrowResult::Failed;
  }
  if (peerUid != getuid() && peerUid != 0) {
    why = "the socket's owner runs as uid " + std::to_string(peerUid) + ", not as this door's " +
          std::to_string(getuid());
    return BorrowResult::Failed;
  }
  if (!c.Send(loan::Ask{}, {}, why, timeoutMs)) return BorrowResult::Failed;
  loan::Message answer;
  for (;;) {
    // Nothing goes on to the wait below, and each wait uses the same deadline, so an answer
    // arriving in pieces gets no extra time.
    const LoanConnection::Got got = c.Receive(answer, why);
    if (got == LoanConnection::Got::Message) break;
    if (got == LoanConnection::Got::Failed) return BorrowResult::Failed;
    if (got == LoanConnection::Got::Closed) {
      why = "tovrix-line closed the connection without an answer" +
            (why.empty() ? std::string() : " (" + why + ")");
      return BorrowResult::Failed;
    }
    bool woken = false;
    if (!WaitFor(fd, POLLIN, deadline, wakeFd, woken)) {
      why = woken ? "a hang-up signal came while waiting for tovrix-line"
                  : "no answer from tovrix-line within " + std::to_string(timeoutMs / 1000) + " s";
      return BorrowResult::Failed;
    }
  }
  if (const loan::Refusal* r = std::get_if<loan::Refusal>(&answer)) {
    why = r->Reason;
    return BorrowResult::Refused;
  }
  const loan::Grant* g = std::get_if<loan::Grant>(&answer);
  if (g == nullptr) {
    why = "tovrix-line answered with something other than a grant or a refusal";
    return BorrowResult::Failed;
  }
  // Taken out of c, so its destructor no longer closes them: each failing return from here on must
  // call CloseAll first.
  std::vector<int> fds = c.TakeDescriptors();
  const size_t want = loan::DescriptorsFor(g->Kind);
  if (fds.size() != want) {
    why =
        "the grant of a " + std::string(loan::KindName(g->Kind)) + " carried " +
        (fds.empty() ? std::string("no descriptor") : std::to_string(fds.size()) + " descriptors") +
        ", not " + std::to_string(want);
    CloseAll(fds);
    return BorrowResult::Failed;
  }
  // What the descriptor is must be what the grant says, or the door would speak
  // the wrong protocol on it.
  struct stat st {};
  // A Socket must pass S_ISSOCK and a Terminal isatty; another kind only needs fstat to succeed.
  // The test is on the first descriptor.
  const bool matches =
      fstat(fds[0], &st) == 0 && (g->Kind == loan::LineKind::Socket     ? S_ISSOCK(st.st_mode)
                                  : g->Kind == loan::LineKind::Terminal ? isatty(fds[0]) == 1
                                                                        : true);
  if (!matches) {
    why = "the descriptor granted is not the " + std::string(loan::KindName(g->Kind)) +
          " the grant says";
    CloseAll(fds);
    return BorrowResult::Failed;
  }
  line.in = fds[0];
  line.out = fds.size() > 1 ? fds[1] : fds[0];
  line.grant = *g;
  // The connection stays open while the door has the line.
  line.connection = c.Release();
  return BorrowResult::Granted;
}

void GiveLineBack(int connection, const loan::Return& back) {
  if (connection < 0) return;
  LoanConnection c(connection);
  std::string ignored;
  // One attempt with no wait: with a timeout of 0 a full socket makes Send fail at once, and c
  // closes the connection either way.
  c.Send(back, {}, ignored, 0);
}

}  // namespace tovrix
