// The call, from tovrix-line's side: the caller's bytes to the host and the
// host's to the caller, the telnet session on the caller's socket, the loan of
// the line to a door the host starts, and the ends (the caller hanging up, the
// host ending, a signal). One thread, one wait: everything it waits for wakes it,
// and nothing else does.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DiagnosticLog.h"
#include "platform/line/ByteBuffer.h"
#include "platform/line/TelnetFilter.h"
#include "platform/unix/LoanSocket.h"
#include "tools/line/CallerLine.h"
#include "tools/line/HostCommand.h"
#include "tools/line/LineOptions.h"
#include "tools/line/LoanDesk.h"

namespace tovrix::line {

struct RelayParts {
  CallerLine& caller;
  HostCommand& host;
  int listenFd;            // the loan socket, listening
  std::string socketPath;  // for the log
  DiagnosticLog& log;
  TelnetMode telnet = TelnetMode::Auto;
  ParentOf parentOf;   // who is whose parent (ProcParent unless a test says)
  int hostErrFd = -1;  // the host's standard error to log line by line, or -1
};

class LineRelay {
 public:
  explicit LineRelay(RelayParts parts);
  ~LineRelay();

  // Runs the call to its end and returns tovrix-line's exit code.
  int Run();

  // How long the host gets to end by itself after a signal closed its line, and
  // then after SIGTERM, before SIGKILL.
  static constexpr int kGraceMs = 3000;
  static constexpr int kTermGraceMs = 10000;
  // How long the host's last output may take to reach the caller once it ended.
  static constexpr int kLastOutputMs = 10000;
  // How long a connection may take to ask once it is made.
  static constexpr int kAskWaitMs = 10000;
  // Connections that have not asked yet, at most.
  static constexpr size_t kMostAskers = 8;
  // What waits for the caller, at most: past it the host is not read until the
  // caller has taken some.
  static constexpr size_t kCallerOutLimit = 16 * 1024;

 private:
  enum class Phase { Relaying, Granting, Lent };
  struct Connection {
    std::unique_ptr<LoanConnection> conn;
    pid_t pid = 0;
    int64_t askBy = 0;    // monotonic ms
    bool broken = false;  // a malformed message came: what follows is only read
  };

  void Step(int64_t now);
  void BuildWait(std::vector<pollfd>& fds, int& timeoutMs, int64_t now);
  void Handle(const std::vector<pollfd>& fds);

  void ReadCaller();
  void WriteCaller();
  // Reads what the host wrote, up to limit bytes, onto the caller's queue.
  void ReadHost(size_t limit);
  // As many of the caller's bytes as the host takes now.
  void PumpToHost();
  void ReadHostErrors();
  void AcceptAskers();
  void ReadAsker(size_t index);
  void Consider(Connection asker);
  void Grant();
  void ReadLoan();
  void EndLoan();
  void CallerHungUp(const char* when);
  void HostEnded();
  void Signalled(int sig);
  bool Done(int& code);
  // Host bytes, escaped for telnet where it is spoken, onto the caller's queue.
  void QueueForCaller(const uint8_t* bytes, size_t n);
  void QueueAnswers();
  bool CallerOutEmpty() const { return callerOutAt_ == callerOut_.size(); }
  void LogStart();
  std::string TelnetDescription() const;

  RelayParts p_;
  LoanDesk desk_;
  bool telnet_ = false;
  TelnetFilter filter_;
  ByteBuffer answers_, scratch_;

  Phase phase_ = Phase::Relaying;
  bool opening_ = false;
  int64_t openingUntil_ = 0;
  bool started_ = false;  // the start line is out

  std::vector<uint8_t> callerRaw_;  // read from the caller, not yet taken by the host
  std::vector<uint8_t> callerOut_;  // for the caller, from callerOutAt_ on
  size_t callerOutAt_ = 0;
  bool callerGone_ = false;
  bool hostOutputEnded_ = false;  // the host's side of the pseudo-terminal is closed
  bool hostWaiting_ = false;      // a write to the host found no room
  std::string hostErrText_;

  std::vector<std::pair<uint8_t, size_t>> roles_;  // what each waited-for descriptor is
  std::vector<Connection> askers_;
  std::optional<Connection> loan_;  // the door being granted or holding the line
  std::optional<loan::Return> returned_;
  size_t loans_ = 0;

  bool hostEnded_ = false;
  int hostStatus_ = 0;
  int64_t lastOutputBy_ = 0;  // once the host ended with no loan: the caller's last bytes

  int signal_ = 0;
  int64_t termAt_ = 0, killAt_ = 0;
  bool termSent_ = false, killSent_ = false;

  uint64_t toCaller_ = 0, fromCaller_ = 0;
};

}  // namespace tovrix::line
