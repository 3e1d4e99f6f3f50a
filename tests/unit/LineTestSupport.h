// Helpers for tests that drive a real line: the other end of a socket or pty.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/DosPath.h"
#include "platform/unix/UnixSerialPort.h"

namespace tovrix::linetest {

// What the door sends first on a telnet line when a setting forces the charset
// (WILL ECHO, WILL SGA, DO SGA), and a client's answer agreeing to all three.
inline const std::string kTelnetOpeningForced = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
inline const std::string kTelnetAgreedForced = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03";
// The same where the charset goes by the terminal type (the default): DO TTYPE
// follows, and this client agrees to the three and will not tell its type.
inline const std::string kTelnetOpening = kTelnetOpeningForced + "\xff\xfd\x18";
inline const std::string kTelnetAgreed = kTelnetAgreedForced + "\xff\xfc\x18";

// Everything that arrives on fd within ms, up to want bytes.
inline std::string Drain(int fd, size_t want, int ms = 2000) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// A directory of its own for a test's sockets and files, removed with everything
// in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string t = (std::filesystem::temp_directory_path() / "tovrix-line-test-XXXXXX").string();
    if (mkdtemp(t.data()) != nullptr) path_ = t;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// True when fd has bytes to read right now.
inline bool Readable(int fd, int ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

inline void WriteAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + off, bytes.size() - off);
    if (w <= 0) return;
    off += static_cast<size_t>(w);
  }
}

// An environment of a few variables; it must outlive the lookups it hands out.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  EnvLookup Lookup() const {
    return [this](const char* name) -> const char* {
      const auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};

// A connected pair of TCP sockets on the loopback interface (IPv4, or IPv6 with
// AF_INET6); false on failure. peerReceiveBuffer, when given, is the receive
// buffer of `theirs`, set before the connection so that its window stays that small.
inline bool TcpPair(int& ours, int& theirs, int peerReceiveBuffer = 0, int family = AF_INET) {
  const int listener = socket(family, SOCK_STREAM, 0);
  if (listener < 0) return false;
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (family == AF_INET6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
    a6->sin6_family = AF_INET6;
    a6->sin6_addr = in6addr_loopback;
    len = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
    a4->sin_family = AF_INET;
    a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a4;
  }
  const socklen_t size = len;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  theirs = ok ? socket(family, SOCK_STREAM, 0) : -1;
  if (theirs >= 0 && peerReceiveBuffer > 0)
    setsockopt(theirs, SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
  ok = ok && theirs >= 0 && connect(theirs, reinterpret_cast<sockaddr*>(&a), size) == 0;
  ours = ok ? accept(listener, nullptr, nullptr) : -1;
  close(listener);
  return ok && ours >= 0;
}

// Forks a child whose standard input and output are fd, opens COM1 there as the
// "stdio" port (with TOVRIX_TELNET as given, when given) and runs body on it. The
// child exits 0 when body returns true, 1 when the port does not open and 2 when
// body returns false. Returns the child's pid (negative when fork fails).
inline pid_t StdioPortChild(int fd, const std::function<bool(UnixSerialPort&)>& body,
                            const char* telnet = nullptr) {
  const pid_t child = fork();
  if (child != 0) return child;
  dup2(fd, 0);
  dup2(fd, 1);
  UnixSerialPort port([telnet](const char* n) -> const char* {
    const std::string name = n;
    return name == "TOVRIX_COM1" ? "stdio" : name == "TOVRIX_TELNET" ? telnet : nullptr;
  });
  uint8_t rx[16];
  port.PortSetReceiveBuffer(0, rx, 7);
  if (port.PortOpen(0, 9) != 0) _exit(1);
  const bool ok = body(port);
  port.PortClose(0);
  _exit(ok ? 0 : 2);
}

}  // namespace tovrix::linetest
