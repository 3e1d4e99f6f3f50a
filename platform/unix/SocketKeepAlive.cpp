/*
 * Makes the kernel notice a vanished TCP peer, and later puts the socket's old options back.
 * WatchForDeadPeer reads all six options before it changes the first, and the struct it returns is
 * their only record, so RestoreKeepAlive needs that same struct. The options belong to the socket,
 * not the descriptor: closing fd does not undo them for another process that holds it.
 */
#include "platform/unix/SocketKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tovrix {
namespace {

bool GetInt(int fd, int level, int name, int& value) {
  socklen_t len = sizeof value;
  return getsockopt(fd, level, name, &value, &len) == 0;
}

void SetInt(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// On a tty or a pipe the first getsockopt fails, which counts as not TCP.
bool IsTcp(int fd) {
  int domain = 0, type = 0, protocol = 0;
  return GetInt(fd, SOL_SOCKET, SO_DOMAIN, domain) && (domain == AF_INET || domain == AF_INET6) &&
         GetInt(fd, SOL_SOCKET, SO_TYPE, type) && type == SOCK_STREAM &&
         GetInt(fd, SOL_SOCKET, SO_PROTOCOL, protocol) && protocol == IPPROTO_TCP;
}

}  // namespace

KeepAliveSettings WatchForDeadPeer(int fd) {
  KeepAliveSettings found;
  if (!IsTcp(fd)) return found;
  socklen_t len = sizeof found.userTimeoutMs;
  // One failed read leaves tcp false, so nothing is changed here or restored later, though some
  // fields may already be filled.
  found.tcp = GetInt(fd, SOL_SOCKET, SO_KEEPALIVE, found.keepAlive) &&
              GetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, found.idleS) &&
              GetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, found.intervalS) &&
              GetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, found.count) &&
              getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &found.userTimeoutMs, &len) == 0 &&
              GetInt(fd, IPPROTO_TCP, TCP_NODELAY, found.noDelay);
  if (!found.tcp) return found;
  // Best effort: a kernel that refuses one of these still carries the call, only
  // without the watch.
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleS);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalS);
  // 60 s of silence plus 6 probes 10 s apart make 120 s, equal to the 120000 ms user timeout.
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveCount);
  const unsigned userTimeout = kKeepAliveUserTimeoutMs;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  return found;
}

void RestoreKeepAlive(int fd, const KeepAliveSettings& found) {
  if (!found.tcp) return;
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, found.keepAlive);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, found.idleS);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, found.intervalS);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, found.count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &found.userTimeoutMs, sizeof found.userTimeoutMs);
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, found.noDelay);
}

}  // namespace tovrix
