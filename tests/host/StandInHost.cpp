// A stand-in for a DOS host in dosemu2 with a virtual COM port, for the tests of
// tovrix-line: its standard input and output are its COM port, and it keeps
// reading them the whole time, during the door too, noting every byte; it greets
// the caller, and writes a line every few hundred milliseconds while the door
// runs; on the key D it starts the door as dosemu2's `unix` does (a fresh
// pseudo-terminal as the door's standard input and output, the environment
// inherited) and waits for it.
//
//   tovrix_standin_host --record FILE [--tick-ms N] [--control FIFO] [--linger]
//                       [--door-at-once] -- DOOR [ARGS...]
//
// FILE gets one line per event, each with the monotonic time in nanoseconds:
//   env TOVRIX_COM1=<value>          at the start
//   key <before|door|after> <hex>    a byte from the COM port, and when it came
//   door-start <pid>                 a door started
//   tick <n> <written|blocked>       a line written to the COM port during the door
//   door-end <pid> <exit code|-signal>
//   second-start <pid>, second-end <pid> <code>   a second door (see below)
//   host-end                         the host ends on "end"
//   input-end                        the COM port's input ended (then it exits 0,
//                                    or with --linger waits for a signal)
// On the COM port it writes only lines that start with "STANDIN ", so that a test
// can tell them from the door's bytes: "STANDIN ready", "STANDIN key 41" for a key
// outside the door, "STANDIN starting the door", "STANDIN tick 3", "STANDIN door
// ended 0", "STANDIN bye". Q ends it. The control FIFO, when given, takes the
// command "second": a second door started while the first runs (a second
// borrower, a descendant of the host like the first), and "end": the host ends
// with status 3 while its door runs, as an emulator that is killed would (a
// child of its own keeps the door's console drained until the door is gone).
// With --door-at-once the door starts as the host does, before any key.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

extern char** environ;

namespace {

using tovrix::ChildFd;
using tovrix::Launch;
using tovrix::ProgramRun;
using tovrix::Pty;
using tovrix::PtyOptions;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Record {
 public:
  explicit Record(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  void Note(const std::string& event) {
    const std::string line = std::to_string(NowNs()) + " " + event + "\n";
    ssize_t ignored = write(fd_, line.data(), line.size());  // one write a line
    (void)ignored;
  }

 private:
  int fd_;
};

// One door run: its pseudo-terminal (the DOS console), drained and dropped.
struct Door {
  std::unique_ptr<Pty> console;
  std::unique_ptr<ProgramRun> run;
  int ended = -1;  // a pidfd, readable at its end
};

std::unique_ptr<Door> StartDoor(const std::vector<std::string>& command) {
  auto door = std::make_unique<Door>();
  door->console = std::make_unique<Pty>(PtyOptions{false, 0, 25, 80});
  Launch launch;
  launch.program = command[0];
  launch.args.assign(command.begin() + 1, command.end());
  launch.env.clear();
  for (char** e = environ; *e; ++e) launch.env.emplace_back(*e);
  launch.in = launch.out = launch.err = ChildFd::Of(door->console->slave);
  launch.group = tovrix::Group::NewSession;
  launch.controllingTerminal = 0;
  door->run = std::make_unique<ProgramRun>(launch);
  door->console->CloseSlave();
  door->ended = static_cast<int>(syscall(SYS_pidfd_open, door->run->pid(), 0));
  return door;
}

// The door's end: its code, or minus the signal that killed it.
int EndOf(Door& door) {
  const int status = door.run->Reap();
  close(door.ended);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void Say(const std::string& text) {
  const std::string line = "STANDIN " + text + "\r\n";
  ssize_t ignored = write(1, line.data(), line.size());
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  std::string recordPath, controlPath;
  int tickMs = 300;
  bool linger = false, doorAtOnce = false;
  std::vector<std::string> door;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--record" && i + 1 < argc)
      recordPath = argv[++i];
    else if (a == "--tick-ms" && i + 1 < argc)
      tickMs = std::atoi(argv[++i]);
    else if (a == "--control" && i + 1 < argc)
      controlPath = argv[++i];
    else if (a == "--linger")
      linger = true;
    else if (a == "--door-at-once")
      doorAtOnce = true;
    else if (a == "--") {
      door.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  if (recordPath.empty() || door.empty()) {
    std::fprintf(
        stderr,
        "usage: %s --record FILE [--tick-ms N] [--control FIFO] [--linger] -- DOOR [ARGS...]\n",
        argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  Record record(recordPath);
  const char* com = std::getenv("TOVRIX_COM1");
  record.Note(std::string("env TOVRIX_COM1=") + (com ? com : ""));
  // Writes to the COM port never wait (a full one is noted, as a UART would drop
  // the byte), and reads find what is there.
  for (int fd : {0, 1}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int control =
      controlPath.empty() ? -1 : open(controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  Say("ready");

  std::unique_ptr<Door> first, second;
  bool doorRan = false;
  bool inputEnded = false;
  int ticks = 0;
  int64_t nextTick = 0;
  auto startDoor = [&] {
    Say("starting the door");
    first = StartDoor(door);
    doorRan = true;
    ticks = 0;
    nextTick = NowNs() + static_cast<int64_t>(tickMs) * 1000000;
    record.Note("door-start " + std::to_string(first->run->pid()));
  };
  if (doorAtOnce) startDoor();
  for (;;) {
    // DOS waits for its door whatever the COM port does; once the input has
    // ended and no door runs, the host ends, or stays until it is told to.
    if (inputEnded && !first && !second) {
      if (linger) pause();
      return 0;
    }
    std::vector<pollfd> fds;
    if (!inputEnded) fds.push_back({0, POLLIN, 0});
    if (control >= 0) fds.push_back({control, POLLIN, 0});
    auto watch = [&](std::unique_ptr<Door>& d) {
      if (!d) return;
      fds.push_back({d->ended, POLLIN, 0});
      if (d->console->master >= 0) fds.push_back({d->console->master, POLLIN, 0});
    };
    watch(first);
    watch(second);
    int timeout = -1;
    if (first) timeout = static_cast<int>(std::max<int64_t>(0, (nextTick - NowNs()) / 1000000 + 1));
    poll(fds.data(), fds.size(), timeout);

    if (first && NowNs() >= nextTick) {
      ++ticks;
      const std::string line = "STANDIN tick " + std::to_string(ticks) + "\r\n";
      const bool written = write(1, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      record.Note("tick " + std::to_string(ticks) + (written ? " written" : " blocked"));
      nextTick = NowNs() + static_cast<int64_t>(tickMs) * 1000000;
    }
    for (std::unique_ptr<Door>* d : {&first, &second}) {
      if (!*d) continue;
      char sink[4096];
      if ((*d)->console->master >= 0) {
        ssize_t r;
        while ((r = read((*d)->console->master, sink, sizeof sink)) > 0) {
        }
        if (r == 0 || (r < 0 && errno != EAGAIN)) (*d)->console->CloseMaster();
      }
      pollfd end{(*d)->ended, POLLIN, 0};
      if (poll(&end, 1, 0) == 1) {
        const pid_t pid = (*d)->run->pid();
        const int code = EndOf(**d);
        const bool isFirst = d == &first;
        record.Note(std::string(isFirst ? "door-end " : "second-end ") + std::to_string(pid) + " " +
                    std::to_string(code));
        if (isFirst) Say("door ended " + std::to_string(code));
        d->reset();
      }
    }
    if (control >= 0) {
      char cmd[64];
      const ssize_t r = read(control, cmd, sizeof cmd);
      const std::string command = r > 0 ? std::string(cmd, static_cast<size_t>(r)) : "";
      if (command.find("end") != std::string::npos && first) {
        const int console = first->console->master;
        if (fork() == 0) {
          for (int fd : {0, 1, control}) close(fd);
          fcntl(console, F_SETFL, fcntl(console, F_GETFL) & ~O_NONBLOCK);
          char sink[4096];
          while (read(console, sink, sizeof sink) > 0) {
          }
          _exit(0);
        }
        record.Note("host-end");
        _exit(3);  // no destructor: the door is left running, not killed
      }
      if (command.find("second") != std::string::npos && !second) {
        second = StartDoor(door);
        record.Note("second-start " + std::to_string(second->run->pid()));
      }
    }
    if (inputEnded) continue;
    uint8_t buf[256];
    const ssize_t r = read(0, buf, sizeof buf);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
      record.Note("input-end");
      inputEnded = true;
      continue;
    }
    for (ssize_t i = 0; i < r; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", buf[i]);
      record.Note(std::string("key ") +
                  (first     ? "door"
                   : doorRan ? "after"
                             : "before") +
                  " " + hex);
      if (first) continue;  // dosemu2 would put it in the UART's buffer for later
      Say(std::string("key ") + hex);
      if (buf[i] == 'Q') {
        Say("bye");
        return 0;
      }
      if (buf[i] == 'D') startDoor();
    }
  }
}
