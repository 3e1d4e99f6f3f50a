// SIGHUP, and SIGTERM from BBS software ending its door, end the real program the way
// a lost carrier does: exit code 0 (not death by the signal), "CARRIER LOST!" on the
// local screen, USERS.DAT untouched, and the caller's line and the sysop's terminal
// back in the modes they had before the start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/PtyVisit.h"
#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

std::vector<std::string> Args(const TempDir& dir, bool remote) {
  std::vector<std::string> a = {dir / "VORN.CFG", std::to_string(kCaller)};
  if (!remote) a.push_back("LOCAL");
  return a;
}

// Up to the first screen of the list, and quiet.
void ReachTheList(PtyVisit& v, bool remote) {
  if (remote) {
    ASSERT_TRUE(v.WaitFor("\x1b[6n")) << v.Local();
    v.SendCaller("\x1b[1;1R");
  }
  ASSERT_TRUE(v.WaitFor("Third")) << v.Local();
  v.Quiet(250, 2000);
}

void ExpectEndedAsALostCall(PtyVisit& v, bool remote, const std::string& usersBefore,
                            const std::string& usersPath) {
  const Ending e = v.Wait(8000);
  EXPECT_TRUE(e.exited) << "killed by signal " << e.signal;
  EXPECT_EQ(e.code, 0);
  EXPECT_NE(v.Local().find("CARRIER LOST!"), std::string::npos) << v.Local();
  EXPECT_EQ(ReadFileBytes(usersPath), usersBefore) << "USERS.DAT was written";
  if (remote) {
    EXPECT_TRUE(v.Line().Restored()) << "the caller's line keeps the door's modes";
  }
  EXPECT_TRUE(v.Keyboard().Restored()) << "the sysop's terminal stays raw";
}

TEST(HangUpSignalE2E, InTheBrowserAndAtTheSaveQuestionRemoteAndLocal) {
  struct Signals {
    const char* name;
    std::vector<int> sent;
  };
  const std::vector<Signals> signalSets = {
      {"HUP", {SIGHUP}},
      {"TERM", {SIGTERM}},
      // A host that follows up with a second signal: the first one is already
      // ending the visit, the second changes nothing.
      {"TERM then HUP", {SIGTERM, SIGHUP}},
  };
  for (const bool remote : {true, false}) {
    for (const bool atSaveQuestion : {false, true}) {
      for (const Signals& s : signalSets) {
        SCOPED_TRACE(std::string(remote ? "remote" : "LOCAL") +
                     (atSaveQuestion ? ", save question, " : ", browser, ") + s.name);
        TempDir dir;
        MakeSmallBoard(dir).WriteTo(dir.path());
        const std::string users = ReadFileBytes(dir / "USERS.DAT");
        PtyVisit v(Args(dir, remote), remote);
        ReachTheList(v, remote);
        if (atSaveQuestion) {
          v.Send(" ");  // resign "General": something to save
          v.Quiet(250, 3000);
          const size_t mark = v.Output().size();
          v.Send("Q");
          ASSERT_TRUE(v.WaitFor("Save changes ", mark)) << v.Output().substr(mark);
          v.Send("Y");  // an answer begun, not finished
          v.Quiet(200, 2000);
        }
        for (int sig : s.sent) v.Signal(sig);
        ExpectEndedAsALostCall(v, remote, users, dir / "USERS.DAT");
      }
    }
  }
}

// A caller whose line stalled: the door is stuck sending a long information file
// (a line's 60-second no-progress limit is far off), and the host's TERM still ends
// it at once.
TEST(HangUpSignalE2E, EndsADoorStuckWritingToAStalledLine) {
  TempDir dir;
  BoardBuilder board = MakeSmallBoard(dir);
  board.users[kCaller].SetScreenLength(0);  // never pauses between pages
  std::string text;
  for (int i = 1; i <= 40000; ++i) text += "Info line " + std::to_string(i) + " of a long file\r\n";
  board.files["INFO/BL0C0.GR"] = text;
  board.WriteTo(dir.path());
  const std::string users = ReadFileBytes(dir / "USERS.DAT");

  PtyVisit v(Args(dir, true), true);
  ReachTheList(v, true);
  v.StopReadingCaller();
  v.SendCaller("I");
  ASSERT_TRUE(v.WaitForLocal("Info line 1 ", 5000)) << v.Local();
  // The local screen follows the caller's: once it stops growing, the send is stuck.
  v.Quiet(400, 5000);
  ASSERT_EQ(v.Local().find("Info line 40000 "), std::string::npos) << "the line never stalled";
  const auto start = std::chrono::steady_clock::now();
  v.Signal(SIGTERM);
  ExpectEndedAsALostCall(v, true, users, dir / "USERS.DAT");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// An information file of two gigabytes without a line end: the door is reading its
// one endless line when the host ends it or the caller hangs up, and the visit ends
// at once rather than after the whole file.
TEST(HangUpSignalE2E, EndsADoorReadingAnInformationFileOfGigabytes) {
  struct Case {
    const char* what;
    bool remote;
    int signal;  // 0: the caller hangs up instead
  };
  const std::vector<Case> cases = {
      {"TERM, remote", true, SIGTERM},
      {"HUP, LOCAL", false, SIGHUP},
      {"the caller hangs up", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    BoardBuilder board = MakeSmallBoard(dir);
    board.users[kCaller].SetScreenLength(0);
    board.files["INFO/BL0C0.GR"] = "";
    board.WriteTo(dir.path());
    ASSERT_EQ(truncate((dir / "INFO/BL0C0.GR").c_str(), 0x7FFFFFFF), 0);
    const std::string users = ReadFileBytes(dir / "USERS.DAT");

    PtyVisit v(Args(dir, c.remote), c.remote);
    ReachTheList(v, c.remote);
    v.Send("I");
    v.Quiet(300, 1000);  // the screen is cleared, then the reading goes on quietly
    const auto start = std::chrono::steady_clock::now();
    if (c.signal != 0) {
      v.Signal(c.signal);
      ExpectEndedAsALostCall(v, c.remote, users, dir / "USERS.DAT");
    } else {
      v.HangUp();
      const Ending e = v.Wait(8000);
      EXPECT_TRUE(e.exited && e.code == 0) << e.code << " " << e.signal;
      EXPECT_NE(v.Local().find("CARRIER LOST!"), std::string::npos) << v.Local();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    std::printf("[ measured ] %s: ended %lld ms after it was asked to\n", c.what,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

// A writer process that sends head and then pattern over and over to fd, as fast
// as the reader takes it, until it is killed. Once the line has been full and the
// reader has taken another 256 KiB from it, it says so on a pipe of its own, so
// the test knows the reader is inside the flood, however slowly it reads: a fixed
// amount sent in a fixed time would measure the reader's speed, which a loaded
// machine (or a sanitizer) cuts to a fraction, and on a socket that holds
// megabytes it could all be sent before the reader took any of it.
class Flood {
 public:
  Flood(int fd, const std::string& head, const std::string& pattern) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    std::string chunk = head;
    while (chunk.size() < (1u << 20)) chunk += pattern;
    // As much held between writer and reader as the system allows, so that a pause
    // of the writer's (a loaded machine) does not let the reader run dry.
    const int big = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big) != 0) fcntl(fd, F_SETPIPE_SZ, big);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Not blocking, so that a full line shows as EAGAIN (the test writes no more).
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      bool full = false, told = false;
      size_t sentSinceFull = 0;
      for (size_t off = 0;;) {
        const ssize_t w = send(fd, chunk.data() + off, chunk.size() - off, MSG_NOSIGNAL);
        const bool socket = !(w < 0 && errno == ENOTSOCK);
        const ssize_t n = socket ? w : write(fd, chunk.data() + off, chunk.size() - off);
        if (n > 0) {
          if (full) sentSinceFull += static_cast<size_t>(n);
          off += static_cast<size_t>(n);
          if (off == chunk.size()) off = head.size();  // the head goes once
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          full = full || errno == EAGAIN;
          pollfd p{fd, POLLOUT, 0};
          poll(&p, 1, 100);
        } else {
          _exit(0);  // the reader is gone
        }
        if (!told && sentSinceFull >= (256u << 10)) {
          told = write(ready[1], "r", 1) == 1;
        }
      }
    }
    close(ready[1]);
    ready_ = ready[0];
  }
  ~Flood() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(ready_);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // True once the reader has taken 256 KiB from the full line.
  bool UnderWay(int timeoutMs) {
    pollfd p{ready_, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

// A caller floods the door with bytes that complete no key (or the sysop's keyboard
// with keys that do nothing), faster than it reads them, so the line never runs
// dry: SIGTERM still ends the visit at once, as a lost carrier.
TEST(HangUpSignalE2E, EndsAVisitUnderAFloodThatCompletesNoKey) {
  struct Case {
    const char* what;
    bool remote;
    std::string head, pattern;
  };
  const std::vector<Case> cases = {
      {"caller: IAC SB that never ends", true, "\xff\xfa", "A"},
      {"caller: ESC [ over and over", true, "", "\x1b["},
      // Locally these are keys, but keys that do nothing in the browser.
      {"local keyboard: ESC [ over and over", false, "", "\x1b["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    const std::string users = ReadFileBytes(dir / "USERS.DAT");
    Options o;
    o.args = Args(dir, c.remote);
    o.withCaller = c.remote;
    o.callerOnSocket = c.remote;
    o.env["TOVRIX_LOG"] = dir / "tovrix.log";
    Process p(o);
    if (c.remote) {
      // The client agrees to the telnet session the door opens.
      p.SendCaller("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03");
      StartVisit(p);
    } else {
      ASSERT_TRUE(p.WaitLocal("Third")) << p.Local();
    }
    Flood flood(c.remote ? p.CallerFd() : p.LocalKeysFd(), c.head, c.pattern);
    ASSERT_TRUE(flood.UnderWay(30000)) << "the flood did not get going";

    const auto start = std::chrono::steady_clock::now();
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.Wait(8000), 0) << p.Local();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_NE(p.Local().find("CARRIER LOST!"), std::string::npos) << p.Local();
    EXPECT_NE(ReadFileBytes(dir / "tovrix.log").find("end: signal SIGTERM, exit code 0\n"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), users);
    std::printf("[ measured ] %s: ended %lld ms after SIGTERM\n", c.what,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

}  // namespace
}  // namespace tovrix::e2e
