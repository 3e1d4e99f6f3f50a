// One call through tovrix-line for the end-to-end tests: a raw caller on a TCP
// connection (it agrees to the telnet opening and reports XTERM-256COLOR), the
// stand-in DOS host behind tovrix-line, the door the host starts, and what each
// of them noted: the caller's bytes with the time they came, the host's record
// (tests/host/StandInHost.cpp says what it holds), the diagnostic log.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/support/PrintableBytes.h"
#include "tests/support/ProgramRun.h"

namespace tovrix::e2e {

// Generous: the machine may be busy, and every wait ends once its event is there.
constexpr int kLineWaitMs = 20000;

inline int64_t MonotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stand-in host's record: "<ns> <event> <details>" a line.
class HostRecord {
 public:
  explicit HostRecord(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // The details of every event that starts with prefix, in order.
  std::vector<std::string> Of(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& [ns, event] : Lines())
      if (event.rfind(prefix, 0) == 0)
        out.push_back(event.size() > prefix.size() ? event.substr(prefix.size() + 1) : "");
    return out;
  }
  size_t Count(const std::string& part) const {
    size_t n = 0;
    for (const auto& [ns, event] : Lines())
      if (event.find(part) != std::string::npos) ++n;
    return n;
  }
  // When the last event that starts with prefix was noted (monotonic ns), -1 never.
  int64_t TimeOf(const std::string& prefix) const {
    int64_t at = -1;
    for (const auto& [ns, event] : Lines())
      if (event.rfind(prefix, 0) == 0) at = ns;
    return at;
  }
  bool WaitFor(const std::string& prefix) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLineWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (TimeOf(prefix) >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::vector<std::pair<int64_t, std::string>> Lines() const {
    std::vector<std::pair<int64_t, std::string>> out;
    std::istringstream in(ReadText(path_));
    for (std::string line; std::getline(in, line);) {
      const size_t sp = line.find(' ');
      if (sp == std::string::npos) continue;
      out.emplace_back(std::stoll(line.substr(0, sp)), line.substr(sp + 1));
    }
    return out;
  }

  std::string path_;
};

// The caller's end of the connection.
class RawCaller {
 public:
  struct Arrival {
    int64_t ns = 0;  // when the read that brought it returned
    size_t end = 0;  // the stream's length after that read
  };

  explicit RawCaller(int fd) : fd_(fd) {}
  ~RawCaller() { HangUp(); }

  void Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t w = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (w <= 0) throw std::runtime_error("the caller's send failed");
      off += static_cast<size_t>(w);
    }
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Waits until the stream holds needle at or after from.
  bool WaitFor(const std::string& needle, size_t from = 0) {
    return Until([&] { return received_.find(needle, from) != std::string::npos; });
  }
  // Waits until the other side has closed the connection.
  bool WaitClosed() {
    return Until([&] { return closed_; });
  }
  // Reads until nothing has come for a quarter of a second (the screen is drawn
  // whole and the door waits for a key).
  void Settle() {
    int64_t quietSince = MonotonicNowNs();
    size_t seen = received_.size();
    const int64_t deadline = quietSince + kLineWaitMs * 1000000LL;
    while (MonotonicNowNs() < deadline && !closed_) {
      Pump(20);
      if (received_.size() != seen) {
        seen = received_.size();
        quietSince = MonotonicNowNs();
      } else if (MonotonicNowNs() - quietSince > 250000000LL) {
        return;
      }
    }
  }
  const std::string& Received() const { return received_; }
  // When the byte at offset came.
  Arrival ArrivalOf(size_t offset) const {
    for (const Arrival& a : arrivals_)
      if (offset < a.end) return a;
    return {};
  }

 private:
  template <typename Done>
  bool Until(Done done) {
    const int64_t deadline = MonotonicNowNs() + kLineWaitMs * 1000000LL;
    while (!done()) {
      if (MonotonicNowNs() > deadline || (closed_ && !done())) return done();
      Pump(50);
    }
    return true;
  }
  void Pump(int ms) {
    if (fd_ < 0 || closed_) return;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[65536];
    const ssize_t r = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (r <= 0) {
      if (r == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
      return;
    }
    received_.append(buf, static_cast<size_t>(r));
    arrivals_.push_back({MonotonicNowNs(), received_.size()});
  }

  int fd_;
  bool closed_ = false;
  std::string received_;
  std::vector<Arrival> arrivals_;
};

struct LineCallOptions {
  std::string dir;                // for the record, the log and the sockets
  std::vector<std::string> door;  // the door command the host starts
  bool control = false;           // the host takes commands on a FIFO
  bool hostLingers = false;       // the host does not end when its input does
  bool doorAtOnce = false;        // the host starts the door before any key
  // The caller answers the telnet opening only once a door has connected to ask
  // for the line (a slow client, a door that is quick to ask).
  bool answerOnceAsked = false;
  int tickMs = 200;
};

class LineCall {
  // First, as the connection's end for tovrix-line is made while the caller is.
  int lineEnd_ = -1;

 public:
  explicit LineCall(const LineCallOptions& o)
      : record(o.dir + "/host.record"),
        caller(Connect()),
        log_(o.dir + "/line.log"),
        control_(o.dir + "/host.control") {
    std::vector<std::string> args = {"--",          TOVRIX_STANDIN_HOST, "--record",
                                     record.Path(), "--tick-ms",         std::to_string(o.tickMs)};
    if (o.control) {
      mkfifo(control_.c_str(), 0600);
      args.insert(args.end(), {"--control", control_});
    }
    if (o.hostLingers) args.push_back("--linger");
    if (o.doorAtOnce) args.push_back("--door-at-once");
    args.push_back("--");
    args.insert(args.end(), o.door.begin(), o.door.end());
    Launch launch;
    launch.program = TOVRIX_LINE_BINARY;
    launch.args = args;
    launch.env = CleanEnvironment({"TOVRIX_LOG=" + log_});
    launch.in = launch.out = ChildFd::Of(lineEnd_);
    const int err =
        open((o.dir + "/line.stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    launch.err = ChildFd::Of(err);
    run_.emplace(launch);
    close(err);
    close(lineEnd_);
    lineEnd_ = -1;
    // The telnet opening, agreed to, and the terminal type when asked.
    using namespace std::string_literals;  // the bytes hold NULs
    const std::string opening =
        "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x18"s;
    if (!caller.WaitFor(opening))
      throw std::runtime_error("no telnet opening: " + Printable(caller.Received()));
    if (o.answerOnceAsked && !WaitForAsker())
      throw std::runtime_error("no door asked for the line");
    caller.Send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x18"s);
    if (!caller.WaitFor("\xff\xfa\x18\x01\xff\xf0")) throw std::runtime_error("no TTYPE SEND");
    caller.Send("\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0"s);
  }
  ~LineCall() {
    if (run_ && !run_->Ended()) {
      run_->Signal(SIGTERM);
      const int64_t deadline = MonotonicNowNs() + kLineWaitMs * 1000000LL;
      while (!run_->TryReap() && MonotonicNowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (lineEnd_ >= 0) close(lineEnd_);
  }

  // tovrix-line's exit code, -1 when it did not end in time or died of a signal.
  int WaitExit() {
    const int64_t deadline = MonotonicNowNs() + kLineWaitMs * 1000000LL;
    while (MonotonicNowNs() < deadline) {
      if (const std::optional<int> status = run_->TryReap())
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void Signal(int sig) { run_->Signal(sig); }
  void Control(const std::string& command) {
    const int fd = open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("the host's control FIFO");
    const ssize_t w = write(fd, command.data(), command.size());
    close(fd);
    if (w != static_cast<ssize_t>(command.size()))
      throw std::runtime_error("the host's control FIFO");
  }

  const std::string& LogPath() const { return log_; }
  std::string Log() const { return ReadText(log_); }
  std::string Report(const std::string& what) const {
    return "\n" + what + "\n--- the caller got:\n" + Printable(caller.Received()) +
           "\n--- the log:\n" + Log() + "--- the host's record:\n" + ReadText(record.Path());
  }

  HostRecord record;
  RawCaller caller;

 private:
  // The loan socket, from the host's environment.
  std::string SocketPath() const {
    const std::vector<std::string> env = record.Of("env");
    if (env.empty()) return "";
    const size_t at = env.back().find("line:");
    return at == std::string::npos ? "" : env.back().substr(at + 5);
  }
  // Waits until a door has connected to the loan socket: the kernel's table then
  // lists the path for the listener and for the connection it accepted.
  bool WaitForAsker() const {
    const int64_t deadline = MonotonicNowNs() + kLineWaitMs * 1000000LL;
    while (MonotonicNowNs() < deadline) {
      const std::string path = SocketPath();
      if (!path.empty()) {
        std::istringstream table(ReadText("/proc/net/unix"));
        int listed = 0;
        for (std::string line; std::getline(table, line);)
          if (line.size() > path.size() &&
              line.compare(line.size() - path.size(), path.size(), path) == 0)
            ++listed;
        if (listed >= 2) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // A TCP connection on the loopback interface: one end for tovrix-line's
  // standard input and output, the other the caller's.
  int Connect() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const int theirs = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || theirs < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        connect(theirs, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("no loopback connection");
    lineEnd_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (lineEnd_ < 0) throw std::runtime_error("no loopback connection");
    return theirs;
  }

  std::string log_, control_;
  std::optional<ProgramRun> run_;
};

}  // namespace tovrix::e2e
