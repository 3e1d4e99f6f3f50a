// TCP keepalive on a caller's socket: a caller who vanishes without closing (a
// dropped NAT mapping, a dead router) sends nothing, not even a reset, and the
// line would look up for ever. With keepalive the kernel notices within about two
// minutes and the line fails with ETIMEDOUT, which is a lost carrier.
#pragma once

namespace tovrix {

// A socket's keepalive settings as found, to be put back when the door is done
// with a socket it shares with the board.
struct KeepAliveSettings {
  bool tcp = false;  // a TCP socket whose settings could be read
  int keepAlive = 0, idleS = 0, intervalS = 0, count = 0;
  unsigned userTimeoutMs = 0;
  int noDelay = 0;
};

// Silence this long starts the probes, one every interval; after `count` of them
// unanswered, or when sent data stays unacknowledged for the user timeout, the
// connection is given up: two minutes either way.
constexpr int kKeepAliveIdleS = 60, kKeepAliveIntervalS = 10, kKeepAliveCount = 6;
constexpr unsigned kKeepAliveUserTimeoutMs = 120 * 1000;

// On a TCP socket (IPv4 or IPv6): switches keepalive on with the times above,
// and Nagle's algorithm off (the port already gathers its output into few
// writes; left on, the door's last small write waits for the caller's delayed
// acknowledgement of the one before, 40 ms), and returns what was there before. On anything else (a
// Unix socket, a tty, a pipe) touches nothing and returns settings with tcp false.
KeepAliveSettings WatchForDeadPeer(int fd);
// Puts back what WatchForDeadPeer found; nothing when it found no TCP socket.
void RestoreKeepAlive(int fd, const KeepAliveSettings& found);

}  // namespace tovrix
