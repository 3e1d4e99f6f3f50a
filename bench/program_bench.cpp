// The real tovrix binary as a caller on a pseudo-terminal meets it: start-up to the
// first screen on a board of 226 conferences in a host directory of 20,000 files,
// processor time while the browser idles, key latency, write calls and bytes per
// screen, and peak memory. Given a second binary (the baseline build) it measures
// that one in the same run and prints the ratio beside each figure.
//
//   program_bench <tovrix> [<baseline tovrix>] [--out FILE] [--keys N] [--idle S]
//                 [--windows N] [--starts N] [--no-strace] [--no-perf]
//   program_bench --board DIR      only writes the board into DIR (for profiling by hand)
//
// The table goes to standard output (and to FILE). Nothing here passes or fails on
// a figure; a broken answer from the program (the wrong bytes, no screen) is an error.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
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
// indexes, in a host directory that also holds 20,000 unrelated files.
void WriteBoard(const std::string& dir) {
  BoardBuilder b;
  b.host.SetComPort(1);
  b.host.SetLineSpeed(38400);
  b.host.SetNodeNumber(1);
  b.host.SetHostDir(dir);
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
  for (int i = 0; i < kExtraFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%05d.DAT", i);
    const int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("cannot create the host directory's files");
    close(fd);
  }
}

// One tovrix process: the caller on a pty master, the local console on /dev/null,
// local keys on a pipe that stays open (a node with nobody at its keyboard).
class Child {
 public:
  Child(const std::string& binary, const std::string& board, const std::string& straceOut) {
    std::vector<std::string> args;
    if (!straceOut.empty())
      args = {"strace", "-f", "-qq", "-y", "-e", "trace=write,writev,sendto", "-e", "signal=none",
              "-o", straceOut, "--"};
    args.push_back(binary);
    args.push_back(board + "/VORN.CFG");
    args.push_back("1");
    Launch launch;
    launch.program = args[0];
    launch.args.assign(args.begin() + 1, args.end());
    launch.env = CleanEnvironment({"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "TERM=dumb",
                                   "TOVRIX_COM1=" + pty_.name});
    launch.in = ChildFd::Pipe();
    start_ = SteadyClock::now();
    run_ = std::make_unique<ProgramRun>(launch);
    // The harness keeps no slave open: a hang-up of the master must reach the child.
    pty_.CloseSlave();
  }

  pid_t pid() const { return run_->pid(); }
  const std::string& slaveName() const { return pty_.name; }
  SteadyClock::time_point start() const { return start_; }
  const std::string& received() const { return got_; }

  void Send(const char* bytes) {
    const size_t n = std::strlen(bytes);
    if (write(pty_.master, bytes, n) != static_cast<ssize_t>(n)) Fail("write to the pty");
  }

  // Reads what is there, waiting up to ms for the first byte. False on a timeout.
  bool Pump(int ms) {
    pollfd p{pty_.master, POLLIN, 0};
    const int r = poll(&p, 1, ms);
    if (r <= 0) return false;
    char buf[8192];
    bool any = false;
    for (;;) {
      const ssize_t n = read(pty_.master, buf, sizeof buf);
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

  void HangUp() { pty_.CloseMaster(); }

  // Waits for the end; its resource use, or nullopt on a timeout.
  std::optional<rusage> Reap(int timeoutMs = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      rusage ru{};
      if (run_->TryReap(&ru)) return ru;
      if (SteadyClock::now() > deadline) return std::nullopt;
      if (pty_.master >= 0) Pump(5);
      else usleep(2000);
    }
  }

 private:
  Pty pty_;
  std::unique_ptr<ProgramRun> run_;
  std::string got_;
  SteadyClock::time_point start_;
};

// Processor time a process has had, in seconds, to the nanosecond (the scheduler's
// own account, what perf's task-clock reads too).
double SchedSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(f >> ns)) return -1;
  return static_cast<double>(ns) / 1e9;
}

// task-clock of a running process over `seconds`, by perf stat, started now and
// read by Finish(); -1 when perf fails.
class PerfStat {
 public:
  PerfStat(pid_t pid, int seconds) {
    const std::string cmd = "perf stat -x, -e task-clock -p " + std::to_string(pid) +
                            " -- sleep " + std::to_string(seconds) + " 2>&1 >/dev/null";
    pipe_ = popen(cmd.c_str(), "r");
  }
  ~PerfStat() { Finish(); }
  double Finish() {
    if (!pipe_) return seconds_;
    char line[512];
    double ms = -1;
    while (fgets(line, sizeof line, pipe_))
      if (std::strstr(line, "task-clock") && line[0] >= '0' && line[0] <= '9') ms = std::atof(line);
    pclose(pipe_);
    pipe_ = nullptr;
    seconds_ = ms < 0 ? -1 : ms / 1000.0;
    return seconds_;
  }

 private:
  FILE* pipe_ = nullptr;
  double seconds_ = -1;
};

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

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

struct WriteCount {
  long calls = 0;
  long bytes = 0;
};

// Writes to the caller's line in an strace log, from line `from` on.
WriteCount CountWrites(const std::string& log, const std::string& device, size_t& from) {
  std::ifstream f(log);
  std::string line;
  size_t n = 0;
  WriteCount c;
  const std::string tag = "<" + device + ">";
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

struct Figures {
  std::vector<double> startMs;
  size_t firstScreenBytes = 0;
  double idleSched = -1, idlePerf = -1;
  double floorSched = -1, floorPerf = -1;
  std::vector<double> keyMs;
  size_t downBytes = 0, upBytes = 0;
  long maxRssKb = -1;
  std::map<std::string, WriteCount> writes;
  std::string firstScreen;
};

struct Settings {
  int keys = 1000;
  int idleSeconds = 10;
  int idleWindows = 3;
  int starts = 15;
  bool strace = true;
  bool perf = true;
};

// Starts the program and answers the probe at once; returns with the probe answered.
void AnswerProbe(Child& c) {
  c.WaitText(kProbe);
  c.Send(kProbeAnswer);
}

Figures Measure(const std::string& binary, const std::string& board, const Settings& set,
                const std::string& work) {
  Figures f;
  // The first start learns the first screen (everything until the line is quiet)
  // and warms the page cache; the timed ones wait for exactly that many bytes and
  // check that they are the same bytes.
  {
    Child c(binary, board, "");
    AnswerProbe(c);
    c.Settle(700);
    f.firstScreen = c.received();
    f.firstScreenBytes = f.firstScreen.size();
    c.HangUp();
    c.Reap();
  }
  for (int i = 0; i < set.starts; ++i) {
    Child c(binary, board, "");
    AnswerProbe(c);
    const auto done = c.WaitBytes(f.firstScreenBytes);
    f.startMs.push_back(Ms(done - c.start()));
    if (c.received().compare(0, f.firstScreenBytes, f.firstScreen) != 0)
      Fail("the first screen differs between starts");
    c.HangUp();
    c.Reap();
  }

  // Idle, then keys, in one visit that ends with Q; peak memory from its end.
  {
    Child c(binary, board, "");
    AnswerProbe(c);
    c.WaitBytes(f.firstScreenBytes);
    FloorLoop floor;
    c.Settle(300);
    // A wake-up's cost on a virtual machine swings with whatever else the host
    // runs, so the figure is the median of several windows, each beside its floor.
    std::vector<double> idleSched, idlePerf, floorSched, floorPerf;
    for (int w = 0; w < set.idleWindows; ++w) {
      const double before = SchedSeconds(c.pid()), floorBefore = SchedSeconds(floor.pid());
      if (set.perf) {
        PerfStat program(c.pid(), set.idleSeconds), bare(floor.pid(), set.idleSeconds);
        idlePerf.push_back(program.Finish());
        floorPerf.push_back(bare.Finish());
      } else {
        sleep(static_cast<unsigned>(set.idleSeconds));
      }
      const double after = SchedSeconds(c.pid()), floorAfter = SchedSeconds(floor.pid());
      if (before >= 0 && after >= 0) idleSched.push_back(after - before);
      if (floorBefore >= 0 && floorAfter >= 0) floorSched.push_back(floorAfter - floorBefore);
    }
    auto median = [](const std::vector<double>& v) { return v.empty() ? -1 : Percentile(v, 0.5); };
    f.idleSched = median(idleSched);
    f.idlePerf = set.perf ? median(idlePerf) : -1;
    f.floorSched = median(floorSched);
    f.floorPerf = set.perf ? median(floorPerf) : -1;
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
    for (int i = 0; i < set.keys; ++i) {
      const size_t want = c.received().size() + (i % 2 ? f.upBytes : f.downBytes);
      const auto sent = SteadyClock::now();
      c.Send(i % 2 ? kUp : kDown);
      const auto done = c.WaitBytes(want, 5000);
      if (c.received().size() != want) Fail("a key's answer had an unexpected length");
      f.keyMs.push_back(Ms(done - sent));
    }
    c.Settle(200);
    c.Send("Q");
    const auto ru = c.Reap();
    if (!ru) Fail("the program did not end after Q");
    f.maxRssKb = ru->ru_maxrss;
  }

  // Write calls per screen, counted by strace on the caller's line.
  if (set.strace) {
    const std::string log = work + "/strace.log";
    Child c(binary, board, log);
    AnswerProbe(c);
    c.WaitBytes(f.firstScreenBytes, 30000);
    c.Settle(500);
    size_t from = 0;
    f.writes["first screen"] = CountWrites(log, c.slaveName(), from);
    for (const char* level : {"1", "2", "3"}) {
      c.Send(level);
      c.Pump(1000);
      c.Settle(400);
      CountWrites(log, c.slaveName(), from);
      c.Send(kDown);
      c.Pump(1000);
      c.Settle(400);
      f.writes[std::string("light move, level ") + level] = CountWrites(log, c.slaveName(), from);
    }
    c.Send("R");
    c.Pump(1000);
    c.Settle(400);
    f.writes["redraw (R), level 3"] = CountWrites(log, c.slaveName(), from);
    c.HangUp();
    c.Reap();
  }
  return f;
}

std::string Fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string Ratio(double base, double ours) {
  if (base < 0 || ours <= 0) return "–";
  return Fmt("%.1f×", base / ours);
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary, baseline, outFile;
  Settings set;
  if (argc == 3 && std::string(argv[1]) == "--board") {
    try {
      fs::create_directories(argv[2]);
      WriteBoard(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "program_bench: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) outFile = argv[++i];
    else if (a == "--keys" && i + 1 < argc) set.keys = std::max(2, std::atoi(argv[++i]));
    else if (a == "--idle" && i + 1 < argc) set.idleSeconds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--windows" && i + 1 < argc) set.idleWindows = std::max(1, std::atoi(argv[++i]));
    else if (a == "--starts" && i + 1 < argc) set.starts = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-strace") set.strace = false;
    else if (a == "--no-perf") set.perf = false;
    else if (binary.empty()) binary = a;
    else if (baseline.empty()) baseline = a;
    else {
      std::fprintf(stderr, "program_bench: unexpected argument %s\n", a.c_str());
      return 2;
    }
  }
  if (binary.empty()) {
    std::fprintf(stderr,
                 "usage: program_bench <tovrix> [<baseline tovrix>] [--out FILE] [--keys N]\n"
                 "                     [--idle S] [--windows N] [--starts N] [--no-strace]\n"
                 "                     [--no-perf]\n");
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
    WriteBoard(board);
    std::fprintf(stderr, "measuring %s\n", binary.c_str());
    const Figures ours = Measure(binary, board, set, work);
    std::optional<Figures> base;
    if (!baseline.empty()) {
      std::fprintf(stderr, "measuring %s\n", baseline.c_str());
      base = Measure(baseline, board, set, work);
      if (base->firstScreen != ours.firstScreen)
        Fail("the baseline build draws a different first screen");
    }

    std::ostringstream t;
    const bool b = base.has_value();
    t << "| Figure | Tovrix |" << (b ? " Baseline | Baseline ÷ Tovrix |" : "") << " Target |\n";
    t << "|---|---|" << (b ? "---|---|" : "") << "---|\n";
    auto row = [&](const std::string& name, double ours, double baseV, const char* fmt,
                   const std::string& target) {
      t << "| " << name << " | " << Fmt(fmt, ours) << " |";
      if (b) t << " " << (baseV < 0 ? std::string("–") : Fmt(fmt, baseV)) << " | " << Ratio(baseV, ours) << " |";
      t << " " << target << " |\n";
    };
    auto med = [](const Figures& f) { return Percentile(f.startMs, 0.5); };
    row("Start-up to the last byte of the first screen, median of " + std::to_string(set.starts) +
            " (ms)",
        med(ours), b ? med(*base) : -1, "%.1f", "< 50");
    row("Start-up, fastest (ms)", Percentile(ours.startMs, 0), b ? Percentile(base->startMs, 0) : -1,
        "%.1f", "");
    const bool perf = ours.idlePerf >= 0;
    const double idleOurs = perf ? ours.idlePerf : ours.idleSched;
    const double idleBase = b ? (perf ? base->idlePerf : base->idleSched) : -1;
    row("CPU while the browser idles " + std::to_string(set.idleSeconds) + " s, median of " +
            std::to_string(set.idleWindows) + " windows, " +
            (perf ? "perf stat task-clock" : "/proc schedstat") + " (s)",
        idleOurs, idleBase, "%.4f", "< 0.05 per 10 s");
    if (perf)
      row("the same, /proc/PID/schedstat (s)", ours.idleSched, b ? base->idleSched : -1, "%.4f", "");
    // Each column's floor ran beside that build's idle window; no ratio between them.
    t << "| Floor beside it: a bare 10 ms epoll_wait loop on a pty (s) | "
      << Fmt("%.4f", perf ? ours.floorPerf : ours.floorSched) << " |";
    if (b) t << " " << Fmt("%.4f", perf ? base->floorPerf : base->floorSched) << " | – |";
    t << " |\n";
    row("Key latency, median of " + std::to_string(set.keys) + " Down/Up (ms)",
        Percentile(ours.keyMs, 0.5), b ? Percentile(base->keyMs, 0.5) : -1, "%.3f", "< 1");
    row("Key latency, 99th percentile (ms)", Percentile(ours.keyMs, 0.99),
        b ? Percentile(base->keyMs, 0.99) : -1, "%.3f", "");
    row("Key latency, slowest (ms)", Percentile(ours.keyMs, 1.0), b ? Percentile(base->keyMs, 1.0) : -1,
        "%.3f", "");
    row("Peak memory, max RSS (MB)", static_cast<double>(ours.maxRssKb) / 1024.0,
        b ? static_cast<double>(base->maxRssKb) / 1024.0 : -1, "%.2f", "< 8");
    for (const auto& [name, w] : ours.writes) {
      const WriteCount* bw = b ? &base->writes.at(name) : nullptr;
      row("Write calls, " + name, static_cast<double>(w.calls),
          bw ? static_cast<double>(bw->calls) : -1, "%.0f", "");
      row("Bytes, " + name, static_cast<double>(w.bytes), bw ? static_cast<double>(bw->bytes) : -1,
          "%.0f", "");
    }
    t << "\nFirst screen: " << ours.firstScreenBytes << " bytes on the line from exec, the probe included; "
      << "Down answers with " << ours.downBytes << " bytes, Up with " << ours.upBytes << ".\n";
    if (!set.strace) t << "strace was not found: no write counts.\n";
    std::fputs(t.str().c_str(), stdout);
    if (!outFile.empty()) {
      std::ofstream out(outFile);
      out << t.str();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "program_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return rc;
}
