// The real tovrix binary as a caller on a pseudo-terminal meets it: start-up to the
// first screen on a board of 226 conferences in a host directory of 20,000 files;
// how often the idle program wakes and what processor time it takes, in the browser,
// at a line-editor prompt and as sixteen idle nodes together; key latency, both in
// a stream of keys and for a key after a pause; write calls and bytes per screen;
// and peak memory. Given a second binary (the baseline program) it measures that
// one in the same run and prints it beside each figure, with the target and
// whether the program meets it.
//
//   program_bench <tovrix> [<baseline tovrix>] [--out FILE] [--keys N] [--idle S]
//                 [--windows N] [--starts N] [--nodes N] [--pause-keys N]
//                 [--pause-ms MS] [--keys-only] [--no-strace] [--no-perf]
//                 [--floor <tovrix-floor>] [--check-goals]
//   program_bench --board DIR      only writes the board into DIR (for profiling by hand)
//
// With the floor program, start-up is also given as a ratio to the floor's, beside
// the stat calls per index file and a board with lower-case index names.
//
// The table goes to standard output (and to FILE). Nothing here passes or fails on
// a figure unless --check-goals asks (exit 3 when a ratio's goal is not met); a
// broken answer from the program (the wrong bytes, no screen) is an error.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tools/board/BoardBuilder.h"

using namespace tovrix;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kConferences = 226;
constexpr int kExtraFiles = 20000;
constexpr const char* kProbe = "\x1b[6n";
constexpr const char* kProbeAnswer = "\x1b[24;80R";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

bool HaveTool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The board: conferences 0-225 all listed and open to caller 1, with message
// indexes, in a host directory that also holds 20,000 unrelated files. The host's
// inactivity limit is set, so a prompt counts its seconds as on a real board, and
// is longer than the bench keeps a prompt open.
void WriteBoard(const std::string& dir, uint16_t inactivityLimit, bool lowerCaseIndexes = false) {
  BoardBuilder b;
  b.host.SetComPort(1);
  b.host.SetLineSpeed(38400);
  b.host.SetNodeNumber(1);
  b.host.SetHostDir(dir);
  b.host.SetInactivityTimeout(inactivityLimit);
  b.AddUser("SYSOP").SetScreenLength(24);
  UserRecord& u = b.AddUser("Bench Caller");
  u.SetScreenLength(24);
  u.SetAnsiColour(1);
  static const uint8_t kFlags[] = {0, FlagMail, FlagPrivate | FlagInfo, FlagAlias, FlagObligatory};
  for (int c = 0; c < kConferences; ++c) {
    const std::vector<uint16_t> messages = {1, static_cast<uint16_t>(100 + c * 37)};
    b.AddConference(static_cast<uint8_t>(c), "Conference number " + std::to_string(c),
                    kFlags[c % 5], &messages);
    u.SetAccess(c, static_cast<uint8_t>(AccessOpen | AccessWrite));
    u.SetLastReadMsg(c, static_cast<uint16_t>(c * 11));
  }
  b.WriteTo(dir);
  // The same board as a host that writes its index names in lower case leaves it.
  if (lowerCaseIndexes)
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("MINDEX.", 0) != 0) continue;
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      fs::rename(e.path(), e.path().parent_path() / lower);
    }
  for (int i = 0; i < kExtraFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%05d.DAT", i);
    const int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("cannot create the host directory's files");
    close(fd);
  }
}

// One tovrix process: the caller on a pty master (or a socket), the local console
// on /dev/null, local keys on a pipe that stays open (a node with nobody at its
// keyboard).
struct Line {
  bool socket = false;  // a connected socket handed down as fd:3, telnet off
};

class Child {
 public:
  // tracer: a command the program runs under ("strace ... --"); args: the
  // program's arguments when not a visit to board's caller 1.
  Child(const std::string& binary, const std::string& board, const std::vector<std::string>& tracer,
        Line line = {}, std::vector<std::string> args = {}) {
    std::vector<std::string> all = tracer;
    all.push_back(binary);
    if (args.empty()) args = {board + "/VORN.CFG", "1"};
    all.insert(all.end(), args.begin(), args.end());
    Launch launch;
    launch.program = all[0];
    launch.args.assign(all.begin() + 1, all.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "TERM=dumb"};
    if (line.socket) {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
      peer_ = pair[0];
      theirs_ = pair[1];
      launch.passDown.push_back({theirs_, 3});
      env.push_back("TOVRIX_COM1=fd:3");
      env.push_back("TOVRIX_TELNET=off");
      tag_ = "(3<";
    } else {
      env.push_back("TOVRIX_COM1=" + pty_.name);
      tag_ = "<" + pty_.name + ">";
    }
    launch.env = CleanEnvironment(env);
    launch.in = ChildFd::Pipe();
    start_ = SteadyClock::now();
    run_ = std::make_unique<ProgramRun>(launch);
    // The harness keeps no slave open: a hang-up of the master must reach the child.
    pty_.CloseSlave();
    if (line.socket) {
      close(theirs_);
      theirs_ = -1;
      pty_.CloseMaster();
    }
  }
  ~Child() {
    if (peer_ >= 0) close(peer_);
  }

  pid_t pid() const { return run_->pid(); }
  // What marks a write to the caller's line in strace -y's log.
  const std::string& writeTag() const { return tag_; }
  SteadyClock::time_point start() const { return start_; }
  const std::string& received() const { return got_; }

  void Send(const char* bytes) {
    const size_t n = std::strlen(bytes);
    if (write(Fd(), bytes, n) != static_cast<ssize_t>(n)) Fail("write to the line");
  }

  // Reads what is there, waiting up to ms for the first byte. False on a timeout.
  bool Pump(int ms) {
    pollfd p{Fd(), POLLIN, 0};
    const int r = poll(&p, 1, ms);
    if (r <= 0) return false;
    char buf[8192];
    bool any = false;
    for (;;) {
      const ssize_t n = recv_(buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
      any = true;
    }
    return any;
  }

  // Until the stream holds at least n bytes; the time the last of them came.
  SteadyClock::time_point WaitBytes(size_t n, int timeoutMs = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (got_.size() < n) {
      if (SteadyClock::now() > deadline) Fail("the program did not answer in time");
      Pump(100);
    }
    return SteadyClock::now();
  }

  void WaitText(const std::string& text, int timeoutMs = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (got_.find(text) == std::string::npos) {
      if (SteadyClock::now() > deadline) Fail("the program never sent the expected text");
      Pump(100);
    }
  }

  // Until nothing has come for quietMs.
  void Settle(int quietMs) {
    while (Pump(quietMs)) {
    }
  }

  void HangUp() {
    pty_.CloseMaster();
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

  // Waits for the end; its resource use, or nullopt on a timeout.
  std::optional<rusage> Reap(int timeoutMs = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      rusage ru{};
      if (run_->TryReap(&ru)) return ru;
      if (SteadyClock::now() > deadline) return std::nullopt;
      if (Fd() >= 0)
        Pump(5);
      else
        usleep(2000);
    }
  }

 private:
  int Fd() const { return peer_ >= 0 ? peer_ : pty_.master; }
  ssize_t recv_(char* buf, size_t n) {
    if (peer_ >= 0) return recv(peer_, buf, n, MSG_DONTWAIT);
    return read(pty_.master, buf, n);
  }

  Pty pty_;
  int peer_ = -1, theirs_ = -1;
  std::string tag_;
  std::unique_ptr<ProgramRun> run_;
  std::string got_;
  SteadyClock::time_point start_;
};

std::vector<std::string> WriteTracer(const std::string& log) {
  return {"strace", "-f",          "-qq", "-y", "-e", "trace=write,writev,sendto,sendmsg",
          "-e",     "signal=none", "-o",  log,  "--"};
}

// The scheduler's account of a process's time on a CPU, in nanoseconds (what
// perf's task-clock reads too).
std::optional<unsigned long long> SchedNs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(f >> ns)) return std::nullopt;
  return ns;
}

// The same in seconds, -1 when it cannot be read.
double SchedSeconds(pid_t pid) {
  const auto ns = SchedNs(pid);
  return ns ? static_cast<double>(*ns) / 1e9 : -1;
}

// Until the process sleeps (its state in /proc/PID/stat is S): a running process's
// time on the CPU is only brought up to date when it stops.
void WaitAsleep(pid_t pid) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(100);
  while (SteadyClock::now() < deadline) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos || close + 2 >= all.size() || all[close + 2] == 'S') return;
  }
}

// utime + stime of /proc/PID/stat, in seconds: what ps and top show, in clock
// ticks (a hundredth of a second here), so a process that takes less than a tick
// in a window may read 0 or a whole tick.
double TickSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; the fields follow the last ')'.
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && (fields >> field); ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Voluntary context switches of all a process's threads: each is a wait that
// slept and was woken, by a timeout, input or a signal.
long VoluntarySwitches(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  long sum = 0;
  bool any = false;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        sum += std::stol(line.substr(24));
        any = true;
      }
  }
  return any ? sum : -1;
}

std::string PidList(const std::vector<pid_t>& pids) {
  std::string list;
  for (const pid_t p : pids) list += (list.empty() ? "" : ",") + std::to_string(p);
  return list;
}

// task-clock of running processes over `seconds`, summed by perf stat, started now
// and read by Finish(); -1 when perf fails.
class PerfStat {
 public:
  PerfStat(const std::vector<pid_t>& pids, int seconds) {
    const std::string cmd = "perf stat -x, -e task-clock -p " + PidList(pids) + " -- sleep " +
                            std::to_string(seconds) + " 2>&1 >/dev/null";
    pipe_ = popen(cmd.c_str(), "r");
  }
  ~PerfStat() { Finish(); }
  double Finish() {
    if (!pipe_) return seconds_;
    char line[512];
    double ms = -1;
    while (fgets(line, sizeof line, pipe_))
      if (std::strstr(line, "task-clock")) {
        // A task that never ran while counted reads "<not counted>": no time at all.
        if (line[0] >= '0' && line[0] <= '9')
          ms = std::atof(line);
        else if (std::strstr(line, "<not counted>"))
          ms = 0;
      }
    pclose(pipe_);
    pipe_ = nullptr;
    seconds_ = ms < 0 ? -1 : ms / 1000.0;
    return seconds_;
  }

 private:
  FILE* pipe_ = nullptr;
  double seconds_ = -1;
};

// The system calls that wait: each one begun while idle is a wake-up (the wait
// before it ended), whether it slept its full time or was woken. A poll that only
// looks (no timeout) counts too; restart_syscall goes on with an interrupted sleep.
bool IsWaitCall(const std::string& name) {
  static const char* const kWaits[] = {
      "epoll_wait", "epoll_pwait", "epoll_pwait2",    "poll",           "ppoll", "select",
      "pselect6",   "nanosleep",   "clock_nanosleep", "restart_syscall"};
  return std::any_of(std::begin(kWaits), std::end(kWaits),
                     [&](const char* w) { return name == w; });
}

struct SyscallCount {
  double seconds = 0;                 // the window
  std::map<std::string, long> calls;  // every call made in that time, by name
  long Waits() const {
    long n = 0;
    for (const auto& [name, c] : calls)
      if (IsWaitCall(name)) n += c;
    return n;
  }
  long All() const {
    long n = 0;
    for (const auto& [name, c] : calls) n += c;
    return n;
  }
};

bool Traced(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
  return false;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// strace's attach interrupts the wait the program sleeps in (it returns EINTR), and
// the program makes a pass for it; the window starts this long after the attach.
constexpr int kTraceSettleMs = 1000;

// Every system call that running processes begin in a window of `seconds`, by
// strace -f -ttt: it attaches, and SIGINT detaches it after the window. A call
// counts at its start, also one still in progress at the end (a wait that began
// is a wake-up that happened).
SyscallCount CountSyscalls(const std::vector<pid_t>& pids, int seconds, const std::string& log) {
  Launch launch;
  launch.program = "strace";
  launch.args = {"-f", "-ttt", "-qq", "-e", "signal=none", "-o", log};
  for (const pid_t p : pids) {
    launch.args.push_back("-p");
    launch.args.push_back(std::to_string(p));
  }
  launch.env = CleanEnvironment({"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
  ProgramRun strace(launch);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (!std::all_of(pids.begin(), pids.end(), Traced)) {
    if (SteadyClock::now() > deadline || strace.TryReap()) Fail("strace did not attach");
    usleep(1000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kTraceSettleMs));
  const double from = WallSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double to = WallSeconds();
  strace.Signal(SIGINT);
  strace.Reap();
  SyscallCount c;
  c.seconds = to - from;
  // "PID SECONDS.MICROS name(args) = result", or "PID SECONDS.MICROS <... name
  // resumed> ..." for the end of a call whose start is a line of its own.
  std::ifstream f(log);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string pid, stamp, rest;
    if (!(in >> pid >> stamp) || stamp.find('.') == std::string::npos) continue;
    std::getline(in >> std::ws, rest);
    const size_t paren = rest.find('(');
    if (rest.empty() || rest[0] == '<' || paren == std::string::npos) continue;
    const double at = std::atof(stamp.c_str());
    if (at < from || at >= to) continue;
    ++c.calls[rest.substr(0, paren)];
  }
  return c;
}

// The floor for any loop that wakes every 10 ms: a process doing nothing but a
// 10 ms epoll_wait on a pseudo-terminal. It runs beside the program's idle window,
// so both see the same load on the machine.
class FloorLoop {
 public:
  FloorLoop() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) Fail("openpty");
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      const int ep = epoll_create1(0);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = slave_;
      epoll_ctl(ep, EPOLL_CTL_ADD, slave_, &ev);
      for (;;) {
        epoll_event got[4];
        epoll_wait(ep, got, 4, 10);
      }
    }
  }
  ~FloorLoop() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
    close(slave_);
  }
  pid_t pid() const { return pid_; }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
};

// The machine's own key latency, without the program: a process that answers each
// key on a pseudo-terminal with `answer` bytes, waiting for it in an epoll_wait
// of `timeoutMs` (-1: asleep until the key comes; 10: ticking as the baseline
// does). Keys are sent as to the program: in a stream, or each after a pause.
std::vector<double> EchoLatencies(int timeoutMs, size_t answer, int keys, int pauseMs) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Fail("openpty");
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    close(master);
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    const int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = slave;
    epoll_ctl(ep, EPOLL_CTL_ADD, slave, &ev);
    const std::string reply(answer, 'x');
    for (;;) {
      epoll_event got[4];
      epoll_wait(ep, got, 4, timeoutMs);
      char buf[64];
      if (read(slave, buf, sizeof buf) > 0 && write(slave, reply.data(), reply.size()) < 0)
        _exit(1);
    }
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::vector<double> ms;
  for (int i = 0; i < keys; ++i) {
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    const auto sent = SteadyClock::now();
    if (write(master, kDown, 3) != 3) Fail("write to the echo's pty");
    size_t got = 0;
    while (got < answer) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) Fail("the echo loop did not answer");
      char buf[256];
      for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got += static_cast<size_t>(n);
    }
    ms.push_back(Ms(SteadyClock::now() - sent));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return ms;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i =
      std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

struct WriteCount {
  long calls = 0;
  long bytes = 0;
};

// Writes to the caller's line in an strace log, from line `from` on.
WriteCount CountWrites(const std::string& log, const std::string& tag, size_t& from) {
  std::ifstream f(log);
  std::string line;
  size_t n = 0;
  WriteCount c;
  while (std::getline(f, line)) {
    if (n++ < from) continue;
    if (line.find(tag) == std::string::npos) continue;
    const size_t eq = line.rfind("= ");
    if (eq == std::string::npos) continue;
    ++c.calls;
    const long r = std::atol(line.c_str() + eq + 2);
    if (r > 0) c.bytes += r;
  }
  from = n;
  return c;
}

double Median(const std::vector<double>& v) { return v.empty() ? -1 : Percentile(v, 0.5); }

struct Settings {
  int keys = 1000;
  int pauseKeys = 60;
  int idleSeconds = 10;
  int idleWindows = 3;
  int starts = 15;
  int nodes = 16;
  // How long a key waits before it is sent, for the keys after a pause: long
  // enough that a program that sleeps is asleep, and one that ticks has ticked
  // many times.
  int pauseMs = 250;
  bool keysOnly = false;                  // only the key latencies (and the first screen they need)
  std::string floor;                      // the floor program, for the start-up ratios
  std::string lowerBoard, bigProgramDir;  // the start-up's other boards and places
  bool strace = true;
  bool perf = true;
};

// What idle programs did: one window after another of nothing typed, the medians of
// the windows; each figure is the sum over all the programs watched.
struct Idle {
  double perf = -1;                        // perf stat task-clock per window (s)
  double sched = -1;                       // /proc/PID/schedstat per window (s)
  double ticks = -1;                       // /proc/PID/stat utime + stime per window (s)
  double switchesPerS = -1;                // voluntary context switches a second
  double floorPerf = -1, floorSched = -1;  // the floor loop beside the windows (s)
  std::optional<SyscallCount> syscalls;    // a window of its own: tracing wakes the program
};

Idle MeasureIdle(const std::vector<pid_t>& pids, const Settings& set, const std::string& work,
                 bool withFloor) {
  auto sum = [&](auto read) {
    double total = 0;
    for (const pid_t p : pids) {
      const double v = static_cast<double>(read(p));
      if (v < 0) return -1.0;
      total += v;
    }
    return total;
  };
  std::optional<FloorLoop> floor;
  if (withFloor) floor.emplace();
  // A wake-up's cost on a virtual machine swings with whatever else the host runs,
  // so each figure is the median of several windows, each beside its floor.
  std::vector<double> perf, sched, ticks, switches, floorPerf, floorSched;
  for (int w = 0; w < set.idleWindows; ++w) {
    const double s0 = sum(SchedSeconds), t0 = sum(TickSeconds), v0 = sum(VoluntarySwitches);
    const double f0 = floor ? SchedSeconds(floor->pid()) : -1;
    const auto from = SteadyClock::now();
    if (set.perf) {
      PerfStat program(pids, set.idleSeconds);
      std::optional<PerfStat> bare;
      if (floor) bare.emplace(std::vector<pid_t>{floor->pid()}, set.idleSeconds);
      perf.push_back(program.Finish());
      if (bare) floorPerf.push_back(bare->Finish());
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(set.idleSeconds));
    }
    const double s1 = sum(SchedSeconds), t1 = sum(TickSeconds), v1 = sum(VoluntarySwitches);
    const double f1 = floor ? SchedSeconds(floor->pid()) : -1;
    const double span = std::chrono::duration<double>(SteadyClock::now() - from).count();
    if (s0 >= 0 && s1 >= 0) sched.push_back(s1 - s0);
    if (t0 >= 0 && t1 >= 0) ticks.push_back(t1 - t0);
    if (v0 >= 0 && v1 >= 0) switches.push_back((v1 - v0) / span);
    if (f0 >= 0 && f1 >= 0) floorSched.push_back(f1 - f0);
  }
  Idle r;
  r.perf = set.perf ? Median(perf) : -1;
  r.sched = Median(sched);
  r.ticks = Median(ticks);
  r.switchesPerS = Median(switches);
  r.floorPerf = set.perf ? Median(floorPerf) : -1;
  r.floorSched = Median(floorSched);
  floor.reset();
  if (set.strace) r.syscalls = CountSyscalls(pids, set.idleSeconds, work + "/syscalls.log");
  return r;
}

struct Figures {
  std::vector<double> startMs;
  size_t firstScreenBytes = 0;
  Idle browser, prompt, nodes;
  std::vector<double> keyMs, pauseKeyMs;
  std::vector<std::vector<double>> keyRounds, pauseKeyRounds;  // the same keys, by round
  // For each key after a pause: the program's time on a CPU from just before the
  // key to its sleep after the answer (µs).
  std::vector<double> pauseKeyCpuUs;
  size_t downBytes = 0, upBytes = 0;
  long maxRssKb = -1;
  std::map<std::string, WriteCount> writes, socketWrites;
  std::string firstScreen;
  std::string sessionBytes;  // all the write calls' visit sent on the pty
  // Interleaved with startMs: the floor program, the board with lower-case index
  // names, and the program in a directory of 3,000 files without TX.CFG.
  std::vector<double> floorStartMs, lowerStartMs, bigDirStartMs;
  long statCalls = -1;       // stat-family calls from exec to the end of a visit
  long indexStatCalls = -1;  // those from the first look at an index to the last
  long indexFiles = 0;
};

// Starts the program and answers the probe at once; returns with the probe answered.
void AnswerProbe(Child& c) {
  c.WaitText(kProbe);
  c.Send(kProbeAnswer);
}

// A key and its answer, which must come to exactly `length` bytes; the latency in ms.
double KeyLatency(Child& c, const char* key, size_t length) {
  const size_t want = c.received().size() + length;
  const auto sent = SteadyClock::now();
  c.Send(key);
  const auto done = c.WaitBytes(want, 5000);
  if (c.received().size() != want) Fail("a key's answer had an unexpected length");
  return Ms(done - sent);
}

// The keys of each kind come in this many rounds.
constexpr int kKeyRounds = 10;

// A round's share of n keys: even, and at least 2 when there are keys at all.
int EvenShare(int n, int rounds) { return n <= 0 ? 0 : std::max(2, n / rounds / 2 * 2); }

// One program under measurement; each part of the measuring is a call, and the
// parts take their turns between the program and the baseline, so both meet much
// the same load on the machine.
struct Subject {
  std::string binary, board, work;
  const Settings& set;
  Figures f;
  bool withFloor = false;  // the floor and the other boards start beside this one
  void Starts();
  void Browser();
  void Keys(int stream, int paused);
  void Prompt();
  void Nodes();
  void Writes();
  void StatCalls();
};

void Subject::Starts() {
  // The first start learns the first screen (everything until the line is quiet)
  // and warms the page cache; the timed ones wait for exactly that many bytes and
  // check that they are the same bytes.
  {
    Child c(binary, board, {});
    AnswerProbe(c);
    c.Settle(700);
    f.firstScreen = c.received();
    f.firstScreenBytes = f.firstScreen.size();
    c.HangUp();
    c.Reap();
  }
  // The same first screen, from the start of each program to its last byte.
  auto timed = [&](const std::string& program, const std::string& on,
                   const std::vector<std::string>& args, std::vector<double>& into) {
    Child c(program, on, {}, {}, args);
    AnswerProbe(c);
    const auto done = c.WaitBytes(f.firstScreenBytes);
    into.push_back(Ms(done - c.start()));
    if (c.received().compare(0, f.firstScreenBytes, f.firstScreen) != 0)
      Fail("the first screen differs between starts (" + program + ")");
    c.HangUp();
    c.Reap();
  };
  const std::string screenFile = work + "/first-screen.bin";
  std::ofstream(screenFile, std::ios::binary) << f.firstScreen;
  std::string moved;
  if (withFloor && !set.bigProgramDir.empty()) {
    moved = set.bigProgramDir + "/tovrix";
    fs::copy_file(binary, moved, fs::copy_options::overwrite_existing);
  }
  // Taken in turns, so that each meets the same load on the machine, and the
  // first place of a turn goes round: the start that follows the others' waits
  // is the slower one, and it must not always be the same program's.
  std::vector<std::function<void()>> turn = {[&] { timed(binary, board, {}, f.startMs); }};
  if (withFloor && !set.floor.empty())
    turn.push_back([&] { timed(set.floor, board, {screenFile}, f.floorStartMs); });
  if (withFloor && !set.lowerBoard.empty())
    turn.push_back([&] { timed(binary, set.lowerBoard, {}, f.lowerStartMs); });
  if (!moved.empty()) turn.push_back([&] { timed(moved, board, {}, f.bigDirStartMs); });
  for (int i = 0; i < set.starts; ++i)
    for (size_t k = 0; k < turn.size(); ++k) turn[(k + static_cast<size_t>(i)) % turn.size()]();
  if (!moved.empty()) fs::remove(moved);
}

// The stat-family calls of one visit that ends at its first screen, by strace.
void Subject::StatCalls() {
  if (!set.strace || !withFloor) return;
  const std::string log = work + "/stat.log";
  {
    Child c(binary, board,
            {"strace", "-f", "-qq", "-e", "trace=%%stat", "-e", "signal=none", "-o", log, "--"});
    AnswerProbe(c);
    c.WaitBytes(f.firstScreenBytes, 30000);
    c.HangUp();
    c.Reap();
  }
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.find("stat") != std::string::npos && line.find('(') != std::string::npos)
      lines.push_back(line);
  f.statCalls = static_cast<long>(lines.size());
  size_t first = lines.size(), last = 0;
  std::set<std::string> indexes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = lines[i].find("/MINDEX.");
    if (at == std::string::npos) continue;
    first = std::min(first, i);
    last = i;
    indexes.insert(lines[i].substr(at, lines[i].find('"', at) - at));
  }
  f.indexFiles = static_cast<long>(indexes.size());
  f.indexStatCalls = first <= last ? static_cast<long>(last - first + 1) : 0;
}

// The browser idles, in a visit that ends with Q.
void Subject::Browser() {
  Child c(binary, board, {});
  AnswerProbe(c);
  c.WaitBytes(f.firstScreenBytes);
  c.Settle(300);
  f.browser = MeasureIdle({c.pid()}, set, work, true);
  c.Send("Q");
  if (!c.Reap()) Fail("the program did not end after Q");
}

// One round of keys, in a visit of its own that ends with Q (peak memory from its
// end): keys that find the program idle (asleep, or between ticks), then a stream
// of keys each sent as soon as the one before is answered. Both counts are even,
// so the light ends where it began.
void Subject::Keys(int stream, int paused) {
  Child c(binary, board, {});
  AnswerProbe(c);
  c.WaitBytes(f.firstScreenBytes);
  c.Settle(300);
  if (f.downBytes == 0) {
    // Down then Up from the first position: learn each answer's length while the
    // line goes quiet, twice, so the steady answer is known.
    size_t lens[4];
    for (int i = 0; i < 4; ++i) {
      const size_t at = c.received().size();
      c.Send(i % 2 ? kUp : kDown);
      c.Pump(1000);
      c.Settle(200);
      lens[i] = c.received().size() - at;
    }
    if (lens[0] != lens[2] || lens[1] != lens[3] || lens[0] == 0 || lens[1] == 0)
      Fail("the answers to Down and Up are not steady");
    f.downBytes = lens[0];
    f.upBytes = lens[1];
  }
  f.pauseKeyRounds.emplace_back();
  f.keyRounds.emplace_back();
  for (int i = 0; i < paused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(set.pauseMs));
    const auto before = SchedNs(c.pid());
    f.pauseKeyRounds.back().push_back(
        KeyLatency(c, i % 2 ? kUp : kDown, i % 2 ? f.upBytes : f.downBytes));
    WaitAsleep(c.pid());
    const auto after = SchedNs(c.pid());
    if (before && after) f.pauseKeyCpuUs.push_back(static_cast<double>(*after - *before) / 1000.0);
  }
  for (int i = 0; i < stream; ++i)
    f.keyRounds.back().push_back(
        KeyLatency(c, i % 2 ? kUp : kDown, i % 2 ? f.upBytes : f.downBytes));
  f.pauseKeyMs.insert(f.pauseKeyMs.end(), f.pauseKeyRounds.back().begin(),
                      f.pauseKeyRounds.back().end());
  f.keyMs.insert(f.keyMs.end(), f.keyRounds.back().begin(), f.keyRounds.back().end());
  c.Settle(200);
  c.Send("Q");
  const auto ru = c.Reap();
  if (!ru) Fail("the program did not end after Q");
  f.maxRssKb = std::max(f.maxRssKb, static_cast<long>(ru->ru_maxrss));
}

// The line editor idles: the goto prompt, waiting for a number.
void Subject::Prompt() {
  Child c(binary, board, {});
  AnswerProbe(c);
  c.WaitBytes(f.firstScreenBytes);
  c.Settle(300);
  c.Send("G");
  c.WaitText("Enter conference #:");
  c.Settle(300);
  f.prompt = MeasureIdle({c.pid()}, set, work, false);
  c.Pump(0);
  if (c.received().find("fell asleep") != std::string::npos || c.Reap(0))
    Fail("the prompt ended while it idled");
  c.HangUp();
  c.Reap();
}

// Many nodes idle at once, each with its own caller in the browser.
void Subject::Nodes() {
  if (set.nodes <= 0) return;
  std::vector<std::unique_ptr<Child>> nodes;
  std::vector<pid_t> pids;
  for (int i = 0; i < set.nodes; ++i) {
    nodes.push_back(std::make_unique<Child>(binary, board, std::vector<std::string>{}));
    AnswerProbe(*nodes.back());
    nodes.back()->WaitBytes(f.firstScreenBytes);
    if (nodes.back()->received().compare(0, f.firstScreenBytes, f.firstScreen) != 0)
      Fail("a node drew a different first screen");
    pids.push_back(nodes.back()->pid());
  }
  for (auto& n : nodes) n->Settle(100);
  f.nodes = MeasureIdle(pids, set, work, false);
  for (auto& n : nodes) n->HangUp();
  for (auto& n : nodes)
    if (!n->Reap()) Fail("a node did not end after its hang-up");
}

// Write calls per screen, counted by strace on the caller's line: on a pty, the
// first screen, a light move at each detail level, the switch to level 3 and a
// redraw there; on a socket, the first screen, the switch and the redraw.
void Subject::Writes() {
  if (!set.strace) return;
  for (const bool socket : {false, true}) {
    const std::string log = work + (socket ? "/strace-socket.log" : "/strace.log");
    auto& writes = socket ? f.socketWrites : f.writes;
    Child c(binary, board, WriteTracer(log), Line{socket});
    AnswerProbe(c);
    c.WaitBytes(f.firstScreenBytes, 30000);
    c.Settle(500);
    size_t from = 0;
    writes["first screen"] = CountWrites(log, c.writeTag(), from);
    auto key = [&](const char* k) {
      c.Send(k);
      c.Pump(1000);
      c.Settle(400);
      return CountWrites(log, c.writeTag(), from);
    };
    for (const char* level : {"1", "2", "3"}) {
      const WriteCount change = key(level);
      if (std::string(level) == "3") writes["switch to level 3"] = change;
      if (!socket) writes[std::string("light move, level ") + level] = key(kDown);
    }
    writes["redraw (R), level 3"] = key("R");
    if (!socket) f.sessionBytes = c.received();
    c.HangUp();
    c.Reap();
  }
}

// The md5 of bytes, by md5sum: it shows at a glance whether the caller received
// the same bytes as before a change.
std::string Md5(const std::string& bytes, const std::string& work) {
  const std::string file = work + "/md5.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  FILE* p = popen(("md5sum < '" + file + "'").c_str(), "r");
  if (p == nullptr) return "?";
  char sum[33] = {};
  const bool ok = std::fread(sum, 1, 32, p) == 32;
  pclose(p);
  return ok ? std::string(sum) : "?";
}

std::string Fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string Ratio(double base, double ours) {
  if (base > 0 && ours == 0) return "∞";
  if (base < 0 || ours <= 0) return "–";
  return Fmt("%.1f×", base / ours);
}

// A target and how a figure is held against it: below a bound, or no worse than
// the baseline's figure of the same run.
struct Target {
  enum class Kind { None, Below, AtMost, NoWorse } kind = Kind::None;
  double bound = 0;
  std::string text;
  std::string verdict;  // given beforehand, for what the two figures alone cannot tell

  static Target None() { return {}; }
  static Target Below(double b, std::string t) { return {Kind::Below, b, std::move(t), ""}; }
  static Target AtMost(double b, std::string t) { return {Kind::AtMost, b, std::move(t), ""}; }
  static Target NoWorse() { return {Kind::NoWorse, 0, "no worse than the baseline", ""}; }

  // A latency against the baseline's, when the keys came in paired rounds: slower
  // overall is a fault of the program only when it is slower in nearly every round
  // (8 or more of 10: a sign test, wrong by chance about one time in twenty);
  // otherwise the difference is the load of the moment, and the rounds say how
  // often each was ahead.
  static Target NoWorseInRounds(const std::vector<std::vector<double>>& ours,
                                const std::vector<std::vector<double>>& base, double q) {
    Target t = NoWorse();
    if (base.empty() || ours.size() != base.size()) return t;
    std::vector<double> all, allBase;
    size_t slower = 0;
    for (size_t r = 0; r < ours.size(); ++r) {
      if (Percentile(ours[r], q) > Percentile(base[r], q)) ++slower;
      all.insert(all.end(), ours[r].begin(), ours[r].end());
      allBase.insert(allBase.end(), base[r].begin(), base[r].end());
    }
    const std::string rounds =
        "slower in " + std::to_string(slower) + " of " + std::to_string(ours.size()) + " rounds";
    if (Percentile(all, q) <= Percentile(allBase, q))
      t.verdict = "met (" + rounds + ")";
    else if (slower * 10 >= ours.size() * 8)
      t.verdict = "**not met** (" + rounds + ")";
    else
      t.verdict = "met within the noise (" + rounds + ")";
    return t;
  }

  // "met", "not met", or nothing where there is no target or no figure.
  std::string Judge(double ours, double base) const {
    if (!verdict.empty()) return verdict;
    if (ours < 0) return "";
    switch (kind) {
      case Kind::None: return "";
      case Kind::Below: return ours < bound ? "met" : "**not met**";
      case Kind::AtMost: return ours <= bound ? "met" : "**not met**";
      case Kind::NoWorse:
        if (base < 0) return "";
        return ours <= base ? "met" : "**not met**";
    }
    return "";
  }
};

std::string Usage() {
  return "usage: program_bench <tovrix> [<baseline tovrix>] [--out FILE] [--keys N]\n"
         "                     [--idle S] [--windows N] [--starts N] [--nodes N]\n"
         "                     [--pause-keys N] [--pause-ms MS] [--keys-only] [--no-strace]\n"
         "                     [--no-perf] [--floor <floor program>] [--check-goals]\n"
         "       program_bench --board DIR\n";
}

// The longest the bench keeps one prompt open, with room to spare: the prompt's
// inactivity limit must not end it while it is measured.
uint16_t PromptLimit(const Settings& set) {
  const long need = static_cast<long>(set.idleWindows + 1) * set.idleSeconds + 300;
  return static_cast<uint16_t>(std::clamp<long>(need, 600, 65535));
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary, baseline, outFile;
  Settings set;
  bool checkGoals = false;
  if (argc == 3 && std::string(argv[1]) == "--board") {
    try {
      fs::create_directories(argv[2]);
      WriteBoard(argv[2], PromptLimit(set));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "program_bench: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc)
      outFile = argv[++i];
    else if (a == "--keys" && i + 1 < argc)
      set.keys = std::max(2, std::atoi(argv[++i]));
    else if (a == "--pause-keys" && i + 1 < argc)
      set.pauseKeys = std::max(0, std::atoi(argv[++i]) / 2 * 2);
    else if (a == "--idle" && i + 1 < argc)
      set.idleSeconds = std::clamp(std::atoi(argv[++i]), 1, 3600);
    else if (a == "--windows" && i + 1 < argc)
      set.idleWindows = std::clamp(std::atoi(argv[++i]), 1, 15);
    else if (a == "--starts" && i + 1 < argc)
      set.starts = std::max(1, std::atoi(argv[++i]));
    else if (a == "--nodes" && i + 1 < argc)
      set.nodes = std::clamp(std::atoi(argv[++i]), 0, 64);
    else if (a == "--pause-ms" && i + 1 < argc)
      set.pauseMs = std::clamp(std::atoi(argv[++i]), 1, 10000);
    else if (a == "--keys-only")
      set.keysOnly = true;
    else if (a == "--no-strace")
      set.strace = false;
    else if (a == "--no-perf")
      set.perf = false;
    else if (a == "--floor" && i + 1 < argc)
      set.floor = argv[++i];
    else if (a == "--check-goals")
      checkGoals = true;
    else if (a.rfind("--", 0) != 0 && binary.empty())
      binary = a;
    else if (a.rfind("--", 0) != 0 && baseline.empty())
      baseline = a;
    else {
      std::fprintf(stderr, "program_bench: unexpected argument %s\n%s", a.c_str(), Usage().c_str());
      return 2;
    }
  }
  if (binary.empty()) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  set.strace = set.strace && HaveTool("strace");
  set.perf = set.perf && HaveTool("perf") &&
             std::system("perf stat -e task-clock true >/dev/null 2>&1") == 0;

  std::string work = (fs::temp_directory_path() / "tovrix-bench-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string board = work + "/HOST";
  int rc = 0;
  try {
    fs::create_directories(board);
    WriteBoard(board, PromptLimit(set));
    if (!set.keysOnly) {
      set.lowerBoard = work + "/LOWER";
      fs::create_directories(set.lowerBoard);
      WriteBoard(set.lowerBoard, PromptLimit(set), true);
      // A program directory of 3,000 files and no TX.CFG: the look-up lists it.
      set.bigProgramDir = work + "/PROGRAM";
      fs::create_directories(set.bigProgramDir);
      for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/P%04d.DAT", i);
        std::ofstream(set.bigProgramDir + name);
      }
    }
    std::vector<Subject> subjects;
    subjects.push_back(Subject{binary, board, work, set, {}, true});
    if (!baseline.empty()) subjects.push_back(Subject{baseline, board, work, set, {}});
    using Part = void (Subject::*)();
    const std::pair<const char*, Part> parts[] = {
        {"start-up", &Subject::Starts},        {"the idle browser", &Subject::Browser},
        {"the idle prompt", &Subject::Prompt}, {"idle nodes", &Subject::Nodes},
        {"write calls", &Subject::Writes},     {"stat calls", &Subject::StatCalls}};
    for (const auto& [what, part] : parts)
      for (Subject& s : subjects) {
        if (set.keysOnly && part != &Subject::Starts) continue;
        std::fprintf(stderr, "measuring %s: %s\n", s.binary.c_str(), what);
        (s.*part)();
      }
    // Key latency moves with the load of the moment more than anything, so the
    // keys come in rounds that alternate between the programs and the machine's
    // floor for the same keys: bare echo loops, one asleep and one ticking.
    std::fprintf(stderr, "measuring key latency in %d rounds\n", kKeyRounds);
    std::vector<double> echoSleep, echoTick, echoSleepPause, echoTickPause;
    auto append = [](std::vector<double>& to, const std::vector<double>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    const int stream = EvenShare(set.keys, kKeyRounds),
              paused = EvenShare(set.pauseKeys, kKeyRounds);
    for (int r = 0; r < kKeyRounds; ++r) {
      // Who goes first changes from round to round.
      for (size_t i = 0; i < subjects.size(); ++i)
        subjects[(i + static_cast<size_t>(r)) % subjects.size()].Keys(stream, paused);
      const size_t answer = subjects[0].f.downBytes;
      append(echoSleep, EchoLatencies(-1, answer, stream, 0));
      append(echoTick, EchoLatencies(10, answer, stream, 0));
      append(echoSleepPause, EchoLatencies(-1, answer, paused, set.pauseMs));
      append(echoTickPause, EchoLatencies(10, answer, paused, set.pauseMs));
    }
    const Figures& ours = subjects[0].f;
    std::optional<Figures> base;
    if (subjects.size() > 1) {
      base = subjects[1].f;
      if (base->firstScreen != ours.firstScreen)
        Fail("the baseline program draws a different first screen");
    }

    std::ostringstream t;
    const bool b = base.has_value();
    t << "| Figure | Tovrix |" << (b ? " Baseline | Baseline ÷ Tovrix |" : "") << " Target | |\n";
    t << "|---|---|" << (b ? "---|---|" : "") << "---|---|\n";
    auto row = [&](const std::string& name, double ours, double baseV, const char* fmt,
                   const Target& target) {
      t << "| " << name << " | " << (ours < 0 ? std::string("–") : Fmt(fmt, ours)) << " |";
      if (b)
        t << " " << (baseV < 0 ? std::string("–") : Fmt(fmt, baseV)) << " | " << Ratio(baseV, ours)
          << " |";
      t << " " << target.text << " | " << target.Judge(ours, b ? baseV : -1) << " |\n";
    };
    auto heading = [&](const std::string& text) {
      t << "| **" << text << "** | |" << (b ? " | |" : "") << " | |\n";
    };
    auto baseOr = [&](auto get) { return b ? get(*base) : -1.0; };
    // CPU figures are given per 10 s whatever the window, as the targets are.
    const double per10 = 10.0 / set.idleSeconds;
    const std::string windows = "median of " + std::to_string(set.idleWindows) + " windows of " +
                                std::to_string(set.idleSeconds) + " s";
    const std::string sysWindow = "one window of " + std::to_string(set.idleSeconds) + " s";

    // The figures of one idle state: wake-ups by strace and by the scheduler, then CPU.
    auto idleRows = [&](const std::string& what, Idle Figures::*which, double wakeTarget,
                        double cpuTarget, const std::string& cpuTargetText) {
      const Idle& o = ours.*which;
      const Idle* bi = b ? &(*base.*which) : nullptr;
      auto waits = [&](const Idle& i) {
        return i.syscalls ? static_cast<double>(i.syscalls->Waits()) / i.syscalls->seconds : -1.0;
      };
      auto all = [&](const Idle& i) {
        return i.syscalls ? static_cast<double>(i.syscalls->All()) / i.syscalls->seconds : -1.0;
      };
      const std::string perSecond =
          wakeTarget >= 0 ? "≤ " + Fmt("%g", wakeTarget) + " a second" : "";
      const Target wake = wakeTarget >= 0 ? Target::AtMost(wakeTarget, perSecond) : Target::None();
      row(what + ": waiting system calls a second (strace, " + sysWindow + ")", waits(o),
          bi ? waits(*bi) : -1, "%.2f", wake);
      row(what + ": all system calls a second (strace)", all(o), bi ? all(*bi) : -1, "%.2f",
          Target::None());
      row(what + ": voluntary context switches a second (/proc, " + windows + ")", o.switchesPerS,
          bi ? bi->switchesPerS : -1, "%.2f", wake);
      const Target cpu = cpuTarget >= 0 ? Target::Below(cpuTarget, cpuTargetText) : Target::None();
      auto scaled = [&](double v) { return v < 0 ? -1 : v * per10; };
      if (o.perf >= 0)
        row(what + ": CPU per 10 s, perf stat task-clock (s, " + windows + ")", scaled(o.perf),
            bi ? scaled(bi->perf) : -1, "%.4f", cpu);
      row(what + ": CPU per 10 s, /proc/PID/schedstat (s)", scaled(o.sched),
          bi ? scaled(bi->sched) : -1, "%.4f", o.perf >= 0 ? Target::None() : cpu);
      row(what + ": CPU per 10 s, /proc/PID/stat utime + stime (s, in 0.01 s ticks)",
          scaled(o.ticks), bi ? scaled(bi->ticks) : -1, "%.2f", Target::None());
    };

    if (!set.keysOnly) {
      heading("Idle browser (the conference list, nothing typed)");
      idleRows("Browser", &Figures::browser, 1, 0.002, "< 0.002");
      // Each column's floor ran beside that program's browser windows; no ratio between them.
      const bool perf = ours.browser.perf >= 0;
      t << "| Floor beside it: a bare 10 ms epoll_wait loop on a pty, CPU per 10 s (s) | "
        << Fmt("%.4f", (perf ? ours.browser.floorPerf : ours.browser.floorSched) * per10) << " |";
      if (b)
        t << " " << Fmt("%.4f", (perf ? base->browser.floorPerf : base->browser.floorSched) * per10)
          << " | – |";
      t << " | |\n";
      heading("Idle line-editor prompt (G, the goto prompt; inactivity limit " +
              std::to_string(PromptLimit(set)) + " s)");
      idleRows("Prompt", &Figures::prompt, 2, -1, "");
      if (set.nodes > 0) {
        heading(std::to_string(set.nodes) +
                " idle nodes together (each its own caller in the browser)");
        idleRows(std::to_string(set.nodes) + " nodes", &Figures::nodes, -1,
                 set.nodes == 16 ? 0.02 : -1, "< 0.02");
      }
    }

    heading("Keys");
    const std::vector<std::vector<double>> noRounds;
    row("Key latency, median of " + std::to_string(ours.keyMs.size()) + " Down/Up in a stream, " +
            std::to_string(kKeyRounds) + " rounds (ms)",
        Percentile(ours.keyMs, 0.5),
        baseOr([](const Figures& f) { return Percentile(f.keyMs, 0.5); }), "%.3f",
        Target::NoWorseInRounds(ours.keyRounds, b ? base->keyRounds : noRounds, 0.5));
    row("Key latency, 99th percentile (ms)", Percentile(ours.keyMs, 0.99),
        baseOr([](const Figures& f) { return Percentile(f.keyMs, 0.99); }), "%.3f",
        Target::NoWorseInRounds(ours.keyRounds, b ? base->keyRounds : noRounds, 0.99));
    row("Key latency, slowest (ms)", Percentile(ours.keyMs, 1.0),
        baseOr([](const Figures& f) { return Percentile(f.keyMs, 1.0); }), "%.3f", Target::None());
    // Not the program: the columns are a loop that sleeps and one that ticks.
    const std::string echo = "Floor: a bare echo loop on a pty, asleep / ticking at 10 ms";
    row(echo + ", median in a stream (ms)", Percentile(echoSleep, 0.5),
        b ? Percentile(echoTick, 0.5) : -1, "%.3f", Target::None());
    row(echo + ", 99th percentile in a stream (ms)", Percentile(echoSleep, 0.99),
        b ? Percentile(echoTick, 0.99) : -1, "%.3f", Target::None());
    if (set.pauseKeys > 0) {
      row("Key latency after " + std::to_string(set.pauseMs) + " ms idle, median of " +
              std::to_string(ours.pauseKeyMs.size()) + " (ms)",
          Percentile(ours.pauseKeyMs, 0.5),
          baseOr([](const Figures& f) { return Percentile(f.pauseKeyMs, 0.5); }), "%.3f",
          Target::NoWorseInRounds(ours.pauseKeyRounds, b ? base->pauseKeyRounds : noRounds, 0.5));
      row("Key latency after " + std::to_string(set.pauseMs) + " ms idle, slowest (ms)",
          Percentile(ours.pauseKeyMs, 1.0),
          baseOr([](const Figures& f) { return Percentile(f.pauseKeyMs, 1.0); }), "%.3f",
          Target::None());
      row("The program's CPU time for such a key, median (µs)", Percentile(ours.pauseKeyCpuUs, 0.5),
          baseOr([](const Figures& f) { return Percentile(f.pauseKeyCpuUs, 0.5); }), "%.1f",
          Target::None());
      row(echo + ", median after " + std::to_string(set.pauseMs) + " ms idle (ms)",
          Percentile(echoSleepPause, 0.5), b ? Percentile(echoTickPause, 0.5) : -1, "%.3f",
          Target::None());
    }

    heading("Start-up, memory, writes");
    row("Start-up to the last byte of the first screen, median of " + std::to_string(set.starts) +
            " (ms)",
        Percentile(ours.startMs, 0.5),
        baseOr([](const Figures& f) { return Percentile(f.startMs, 0.5); }), "%.1f",
        Target::Below(50, "< 50"));
    row("Start-up, fastest (ms)", Percentile(ours.startMs, 0),
        baseOr([](const Figures& f) { return Percentile(f.startMs, 0); }), "%.1f", Target::None());
    row("Peak memory, max RSS (MB)", static_cast<double>(ours.maxRssKb) / 1024.0,
        baseOr([](const Figures& f) { return static_cast<double>(f.maxRssKb) / 1024.0; }), "%.2f",
        Target::Below(8, "< 8"));
    for (const bool socket : {false, true}) {
      const auto& writes = socket ? ours.socketWrites : ours.writes;
      for (const auto& [name, w] : writes) {
        const WriteCount* bw = b ? &(socket ? base->socketWrites : base->writes).at(name) : nullptr;
        const std::string on = socket ? " (socket)" : " (pty)";
        // The goals of the gathered writes: a first screen in two, a redraw in one.
        const Target goal = name == "first screen"          ? Target::AtMost(2, "≤ 2")
                            : name == "redraw (R), level 3" ? Target::AtMost(1, "≤ 1")
                                                            : Target::None();
        row("Write calls, " + name + on, static_cast<double>(w.calls),
            bw ? static_cast<double>(bw->calls) : -1, "%.0f", goal);
        row("Bytes, " + name + on, static_cast<double>(w.bytes),
            bw ? static_cast<double>(bw->bytes) : -1, "%.0f", Target::None());
      }
    }

    // Ratios against the floor and between boards: the baseline has no column here.
    std::vector<std::string> unmet;
    auto ratioRow = [&](const std::string& name, double v, const char* fmt, const Target& target) {
      const std::string verdict = target.Judge(v, -1);
      if (verdict.find("not met") != std::string::npos) unmet.push_back(name);
      t << "| " << name << " | " << (v < 0 ? std::string("–") : Fmt(fmt, v)) << " |"
        << (b ? " | |" : "") << " " << target.text << " | " << verdict << " |\n";
    };
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
    const double start = Median(ours.startMs);
    if (!ours.floorStartMs.empty() || ours.statCalls >= 0 || !ours.lowerStartMs.empty())
      heading("Start-up against its floor");
    if (!ours.floorStartMs.empty()) {
      const double floor = Median(ours.floorStartMs);
      ratioRow(
          "Floor: the probe and the same first screen from a program with the same libraries, "
          "start-up, median of " +
              std::to_string(ours.floorStartMs.size()) + " (ms)",
          floor, "%.2f", Target::None());
      ratioRow("Start-up ÷ the floor's", ratio(start, floor), "%.2f×",
               Target::AtMost(1.5, "≤ 1.5×"));
    }
    if (ours.statCalls >= 0) {
      ratioRow("stat-family calls per index file (" + std::to_string(ours.indexStatCalls) +
                   " for " + std::to_string(ours.indexFiles) + ")",
               ours.indexFiles > 0
                   ? static_cast<double>(ours.indexStatCalls) / static_cast<double>(ours.indexFiles)
                   : -1,
               "%.2f", Target::AtMost(1, "1"));
      ratioRow("stat-family calls from exec to the end of a visit at its first screen",
               static_cast<double>(ours.statCalls), "%.0f", Target::None());
    }
    if (!ours.lowerStartMs.empty()) {
      const double lower = Median(ours.lowerStartMs);
      ratioRow("Start-up, the board with its index names in lower case (ms)", lower, "%.2f",
               Target::None());
      ratioRow("Lower-case board ÷ upper-case board", ratio(lower, start), "%.2f×",
               Target::AtMost(1.5, "≤ 1.5×"));
    }
    if (!ours.bigDirStartMs.empty()) {
      const double big = Median(ours.bigDirStartMs);
      ratioRow("Start-up, the program in a directory of 3,000 files without TX.CFG (ms)", big,
               "%.2f", Target::None());
      ratioRow("That ÷ the start-up above", ratio(big, start), "%.2f×", Target::None());
    }

    t << "\nFirst screen: " << ours.firstScreenBytes
      << " bytes on the line from exec, the probe included; "
      << "Down answers with " << ours.downBytes << " bytes, Up with " << ours.upBytes << ".\n";
    t << "\nmd5 of the first screen: `" << Md5(ours.firstScreen, work) << "`";
    if (!ours.sessionBytes.empty())
      t << "; of everything the write-count visit received on the pty (" << ours.sessionBytes.size()
        << " bytes): `" << Md5(ours.sessionBytes, work) << "`";
    t << ".\n";
    // What the idle programs called, by name, so a wake-up can be told from the others.
    auto calls = [&](const char* who, const Figures& f) {
      auto list = [](const Idle& i) {
        if (!i.syscalls) return std::string("not traced");
        if (i.syscalls->calls.empty()) return std::string("none");
        std::string s;
        for (const auto& [name, c] : i.syscalls->calls)
          s += (s.empty() ? "" : ", ") + name + " " + std::to_string(c);
        return s;
      };
      t << "\nSystem calls in " << Fmt("%.1f", f.browser.syscalls ? f.browser.syscalls->seconds : 0)
        << " s, " << who << ": idle browser: " << list(f.browser)
        << "; idle prompt: " << list(f.prompt);
      if (set.nodes > 0) t << "; " << set.nodes << " idle nodes: " << list(f.nodes);
      t << ".\n";
    };
    if (!set.keysOnly) {
      calls("tovrix", ours);
      if (b) calls("baseline", *base);
    }
    if (!set.strace) t << "\nstrace was not found: no system call or write counts.\n";
    if (!set.perf) t << "\nperf stat did not work here: CPU from /proc only.\n";
    std::fputs(t.str().c_str(), stdout);
    if (!outFile.empty()) {
      std::ofstream out(outFile);
      out << t.str();
    }
    if (checkGoals && !unmet.empty()) {
      for (const std::string& u : unmet)
        std::fprintf(stderr, "program_bench: goal not met: %s\n", u.c_str());
      rc = 3;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "program_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return rc;
}
