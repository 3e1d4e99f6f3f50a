// tovrix-line's relay lends the line in the middle of a stream it cannot pass on
// as fast as it comes: the host takes nothing for a while, so the caller's bytes
// back up. Whatever the moment, what the host got and what the door is handed
// (the state, the bytes not yet relayed, the rest of the stream) make up the
// caller's stream exactly once each, in order, however a write to the host was
// cut and wherever a telnet command was split.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "platform/line/TelnetFilter.h"
#include "platform/unix/LoanSocket.h"
#include "tests/unit/LineTestSupport.h"
#include "tools/line/CallerLine.h"
#include "tools/line/HostCommand.h"
#include "tools/line/LineRelay.h"

namespace tovrix::line {
namespace {

using linetest::ScratchDir;

// The caller's data, and the same on the wire: every third byte is 0xFF (sent
// doubled), and a NOP now and then, which carries no data.
void MakeStream(size_t n, std::string& data, std::string& wire) {
  for (size_t i = 0; i < n; ++i) {
    const char c = i % 3 == 0 ? '\xff' : static_cast<char>('a' + i % 26);
    data.push_back(c);
    wire.push_back(c);
    if (c == '\xff') wire.push_back('\xff');
    if (i % 97 == 0) wire += "\xff\xf1";
  }
}

size_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// One call: the stream backs up, the door asks, and both shares are checked.
// backedUp tells whether the relay was holding bytes it could not pass on yet.
void LendInTheMiddle(bool& backedUp) {
  ScratchDir dir;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  CallerLine caller;
  std::string error;
  ASSERT_TRUE(caller.Take("fd:" + std::to_string(sv[0]), error)) << error;
  // A host that takes nothing until it is told to go on, then keeps all.
  const std::string got = dir / "host-got";
  HostCommand host;
  HostLaunch launch;
  launch.command = {"/bin/sh", "-c", "kill -STOP $$; exec cat >'" + got + "'"};
  ASSERT_TRUE(host.Start(launch, error)) << error;
  const std::string socketPath = dir / "line";
  const int listenFd = ListenForLoans(socketPath, error);
  ASSERT_GE(listenFd, 0) << error;
  FakeDiagnosticLog log;
  const pid_t hostPid = host.Pid(), self = getpid();
  // This test borrows the line as if the host had started it.
  RelayParts parts{caller,
                   host,
                   listenFd,
                   socketPath,
                   log,
                   TelnetMode::Passive,
                   [=](pid_t pid) { return pid == self ? hostPid : 0; },
                   -1};
  int code = -1;
  std::thread relay([&] { code = LineRelay(parts).Run(); });

  // The caller sends far more than a pseudo-terminal holds; the writer blocks
  // once everything on the way is full, and goes on when the door reads.
  std::string data, wire;
  MakeStream(300 * 1024, data, wire);
  std::thread writer([&] {
    linetest::WriteAll(sv[1], wire);
    shutdown(sv[1], SHUT_WR);
  });
  LoanConnection door(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // However the test ends, nothing it started is left: the host goes, the
  // writer's way is cut, the loan ends, so both threads end too.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } atEnd{[&] {
    kill(hostPid, SIGKILL);
    shutdown(sv[1], SHUT_RDWR);
    if (door.Fd() >= 0) close(door.Release());
    if (writer.joinable()) writer.join();
    if (relay.joinable()) relay.join();
    close(listenFd);
    close(sv[1]);
  }};

  // Once the caller can send no more, the relay has stopped reading it: the host's
  // side is full and the bytes read since wait.
  for (int i = 0; i < 2000; ++i) {
    pollfd w{sv[1], POLLOUT, 0};
    if (poll(&w, 1, 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The door asks, and is granted the line.
  {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(connect(door.Fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ASSERT_TRUE(door.Send(loan::Ask{}, {}, error)) << error;
  loan::Message m;
  for (;;) {
    const LoanConnection::Got g = door.Receive(m, error);
    if (g == LoanConnection::Got::Message) break;
    ASSERT_EQ(g, LoanConnection::Got::Nothing) << error;
    pollfd p{door.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
  }
  ASSERT_TRUE(std::holds_alternative<loan::Grant>(m));
  const loan::Grant grant = std::get<loan::Grant>(m);
  std::vector<int> fds = door.TakeDescriptors();
  ASSERT_EQ(fds.size(), 1u);
  backedUp = !grant.Pending.empty();

  // The door's share: the pending bytes, then the rest of the stream, from the
  // state it was lent.
  const auto state = TelnetLineState::Decode(grant.TelnetState);
  ASSERT_TRUE(state.has_value());
  TelnetFilter filter(*state);
  ByteBuffer answers;
  std::string doorGot;
  auto take = [&](const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (const int d = filter.Take(static_cast<uint8_t>(bytes[i]), answers); d >= 0)
        doorGot.push_back(static_cast<char>(d));
  };
  take(reinterpret_cast<const char*>(grant.Pending.data()), grant.Pending.size());
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
  char buf[65536];
  for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;) take(buf, static_cast<size_t>(r));
  writer.join();
  close(fds[0]);

  // The host's share, once it goes on reading: all of the rest, and nothing more.
  ASSERT_LE(doorGot.size(), data.size());
  const size_t hostShare = data.size() - doorGot.size();
  kill(hostPid, SIGCONT);
  for (int i = 0; i < 2000 && FileSize(got) < hostShare; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream f(got, std::ios::binary);
  const std::string hostGot((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(hostGot.size(), hostShare);
  EXPECT_TRUE(hostGot + doorGot == data) << "the host got " << hostGot.size() << ", the door "
                                         << doorGot.size() << " of " << data.size();

  // The door gives the line back; the caller has gone by then, so the host's
  // side closes and the call ends with the host.
  EXPECT_TRUE(door.Send(loan::Return{0, 0, filter.SaveState().Encode()}, {}, error)) << error;
  close(door.Release());
  host.Signal(SIGKILL);
  relay.join();
  EXPECT_GE(code, 0);
}

TEST(LineRelay, ALoanInTheMiddleOfABackedUpStreamLosesAndRepeatsNothing) {
  // Where the stream is cut depends on the pseudo-terminal's room and on how the
  // relay's reads fell; a few calls make sure one of them cut it with bytes held.
  bool backedUp = false;
  for (int i = 0; i < 10 && !backedUp && !HasFailure(); ++i) LendInTheMiddle(backedUp);
  EXPECT_TRUE(backedUp) << "the stream never backed up";
}

}  // namespace
}  // namespace tovrix::line
