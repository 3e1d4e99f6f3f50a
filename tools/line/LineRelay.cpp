#include "tools/line/LineRelay.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "platform/line/TelnetNegotiation.h"
#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"

namespace tovrix::line {
namespace {

// The caller's bytes go to the host in pieces of at most this.
constexpr size_t kChunk = 4096;
// What one look at the host's side reads at most when everything it wrote so
// far must go (before a grant, after its end); the pseudo-terminal holds less.
constexpr size_t kDrainLimit = 256 * 1024;

// The session as a door gets it, and the same taken back: false when what came
// back does not decode (the session stays as it was).
std::vector<uint8_t> StateOf(const TelnetFilter& filter) { return filter.SaveState().Encode(); }
bool RestoreFrom(TelnetFilter& filter, std::span<const uint8_t> bytes) {
  const std::optional<TelnetLineState> state = TelnetLineState::Decode(bytes);
  if (!state || !state->Spoken) return false;
  filter.Restore(*state);
  return true;
}

const char* SignalName(int sig) {
  return sig == SIGHUP ? "SIGHUP" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace

enum Role : uint8_t {
  kWake,
  kHostEnd,
  kListen,
  kAsker,
  kLoan,
  kCallerIn,
  kCallerOut,
  kMaster,
  kHostErr
};

LineRelay::LineRelay(RelayParts parts) : p_(std::move(parts)), desk_(p_.host.Pid(), p_.parentOf) {
  telnet_ = SpeaksTelnet(p_.telnet, p_.caller.IsSocket());
  // File transfers through the host stay 8-bit clean, and the door learns the
  // caller's terminal type from the loan.
  filter_.Accept(TelnetOptions{.Binary = true, .TerminalType = true});
  callerRaw_.reserve(loan::kMaxPending);
}

LineRelay::~LineRelay() {
  if (p_.hostErrFd >= 0) close(p_.hostErrFd);
}

int LineRelay::Run() {
  if (telnet_ && (p_.telnet == TelnetMode::Auto || p_.telnet == TelnetMode::On)) {
    // The session is settled before the host's first byte reaches the caller.
    filter_.Open(answers_);
    QueueAnswers();
    WriteCaller();
    opening_ = true;
    // The door's wait for the caller's client: one that never answers costs it once.
    openingUntil_ = MonotonicMs() + static_cast<int64_t>(TelnetNegotiation::kAnswerWaitMs);
  }
  std::vector<pollfd> fds;
  for (;;) {
    const int64_t now = MonotonicMs();
    Step(now);
    int code = 0;
    if (Done(code)) return code;
    int timeoutMs = -1;
    BuildWait(fds, timeoutMs, now);
    const int r = poll(fds.data(), fds.size(), timeoutMs);
    if (r < 0 && errno != EINTR) {
      p_.log.Event(std::string("end: poll failed: ") + std::strerror(errno));
      return kExitSetUp;
    }
    if (r > 0) Handle(fds);
  }
}

void LineRelay::Step(int64_t now) {
  if (signal_ == 0 && HangUpSignal() != 0) Signalled(HangUpSignal());
  if (opening_ && (!filter_.Opening() || now >= openingUntil_ || callerGone_)) opening_ = false;
  if (!opening_ && !started_) LogStart();
  // A connection that does not ask in time is let go.
  std::erase_if(askers_, [&](const Connection& a) { return now >= a.askBy; });
  if (phase_ == Phase::Granting && !opening_ && CallerOutEmpty()) Grant();
  if (signal_ != 0 && !hostEnded_) {
    if (!termSent_ && now >= termAt_) {
      p_.host.Signal(SIGTERM);
      termSent_ = true;
      killAt_ = now + kTermGraceMs;
    } else if (termSent_ && !killSent_ && now >= killAt_) {
      p_.host.Signal(SIGKILL);
      killSent_ = true;
    }
  }
  // The host has ended and nobody holds the line: what it wrote last goes out.
  if (hostEnded_ && phase_ == Phase::Relaying && signal_ == 0 && lastOutputBy_ == 0) {
    if (!callerGone_) {
      ReadHost(kDrainLimit);
      WriteCaller();
    }
    lastOutputBy_ = now + kLastOutputMs;
  }
}

bool LineRelay::Done(int& code) {
  std::string how;
  if (signal_ != 0) {
    if (!hostEnded_) return false;
    how = std::string("signal ") + SignalName(signal_) + ", ";
  } else {
    // A door that has the line keeps it until it ends, host or no host.
    if (!hostEnded_ || phase_ != Phase::Relaying) return false;
    if (!callerGone_ && !CallerOutEmpty() && MonotonicMs() < lastOutputBy_) return false;
    if (!callerGone_ && !CallerOutEmpty()) how = "the caller took no more output, ";
  }
  code = ShellStatus(hostStatus_);
  p_.log.Event("end: " + how + "host " + DescribeStatus(hostStatus_) + ", exit code " +
               std::to_string(code) + "; relayed " + std::to_string(toCaller_) +
               " bytes to the caller and " + std::to_string(fromCaller_) + " from the caller, " +
               std::to_string(loans_) + (loans_ == 1 ? " loan" : " loans"));
  return true;
}

void LineRelay::BuildWait(std::vector<pollfd>& fds, int& timeoutMs, int64_t now) {
  fds.clear();
  roles_.clear();
  auto add = [&](int fd, short events, Role role, size_t index = 0) {
    fds.push_back({fd, events, 0});
    roles_.emplace_back(role, index);
  };
  if (signal_ == 0 && HangUpWakeFd() >= 0) add(HangUpWakeFd(), POLLIN, kWake);
  if (!hostEnded_ && p_.host.EndFd() >= 0) add(p_.host.EndFd(), POLLIN, kHostEnd);
  add(p_.listenFd, POLLIN, kListen);
  for (size_t i = 0; i < askers_.size(); ++i) add(askers_[i].conn->Fd(), POLLIN, kAsker, i);
  if (loan_) add(loan_->conn->Fd(), POLLIN, kLoan);
  if (!callerGone_) {
    const CallerLine& c = p_.caller;
    // Lent or being lent, the caller's line is only watched for a hang-up; but
    // the opening goes on, and a door that asked during it waits for its end.
    short in = 0, out = 0;
    if ((phase_ == Phase::Relaying || (phase_ == Phase::Granting && opening_)) &&
        callerRaw_.size() < loan::kMaxPending)
      in |= POLLIN;
    if (c.IsSocket()) in |= POLLRDHUP;
    if (phase_ != Phase::Lent && !CallerOutEmpty()) out |= POLLOUT;
    if (c.In() == c.Out()) {
      add(c.In(), static_cast<short>(in | out), kCallerIn);
    } else {
      add(c.In(), in, kCallerIn);
      add(c.Out(), out, kCallerOut);
    }
  }
  if (p_.host.Master() >= 0 && !hostOutputEnded_ && phase_ == Phase::Relaying && !opening_ &&
      !callerGone_) {
    short events = 0;
    if (callerOut_.size() - callerOutAt_ < kCallerOutLimit) events |= POLLIN;
    if (hostWaiting_) events |= POLLOUT;
    // With neither, a closed slave side would report a hang-up on every wait.
    if (events != 0) add(p_.host.Master(), events, kMaster);
  }
  if (p_.hostErrFd >= 0) add(p_.hostErrFd, POLLIN, kHostErr);

  int64_t due = -1;
  auto consider = [&](int64_t at) {
    if (due < 0 || at < due) due = at;
  };
  if (opening_) consider(openingUntil_);
  for (const Connection& a : askers_) consider(a.askBy);
  if (signal_ != 0 && !hostEnded_ && !killSent_) consider(termSent_ ? killAt_ : termAt_);
  if (hostEnded_ && lastOutputBy_ > 0) consider(lastOutputBy_);
  timeoutMs = due < 0 ? -1 : static_cast<int>(std::clamp<int64_t>(due - now, 0, 1 << 30));
}

void LineRelay::Handle(const std::vector<pollfd>& fds) {
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  std::vector<size_t> askersReady;
  for (size_t i = 0; i < fds.size(); ++i) {
    const short ev = fds[i].revents;
    if (ev == 0) continue;
    const auto [role, index] = roles_[i];
    switch (role) {
      case kWake:
        if (HangUpSignal() != 0 && signal_ == 0) Signalled(HangUpSignal());
        break;
      case kHostEnd: HostEnded(); break;
      case kListen: AcceptAskers(); break;
      case kAsker: askersReady.push_back(index); break;
      case kLoan: ReadLoan(); break;
      case kCallerIn:
      case kCallerOut:
        if (callerGone_) break;
        // Read where the wait asked to read (a hang-up then shows as the end of
        // the input); elsewhere a hang-up is seen as such.
        if (role == kCallerIn && (fds[i].events & POLLIN) && (ev & (POLLIN | kGone))) {
          ReadCaller();
        } else if (ev & kGone) {
          CallerHungUp(phase_ == Phase::Lent
                           ? (" during the loan to pid " + std::to_string(desk_.Borrower())).c_str()
                       : phase_ == Phase::Granting ? " as the line was being lent"
                                                   : "");
        }
        if (!callerGone_ && (ev & POLLOUT)) WriteCaller();
        break;
      case kMaster:
        if ((fds[i].events & POLLIN) && (ev & (POLLIN | POLLHUP | POLLERR))) {
          ReadHost(kCallerOutLimit);
          WriteCaller();
        }
        if (ev & POLLOUT) PumpToHost();
        break;
      case kHostErr: ReadHostErrors(); break;
    }
  }
  // Last first, so that the indices of the others stay right.
  for (auto it = askersReady.rbegin(); it != askersReady.rend(); ++it) ReadAsker(*it);
}

void LineRelay::ReadCaller() {
  uint8_t buf[loan::kMaxPending];
  const size_t room = loan::kMaxPending - callerRaw_.size();
  const ssize_t r = read(p_.caller.In(), buf, room);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (r <= 0) {
    CallerHungUp("");
    return;
  }
  fromCaller_ += static_cast<uint64_t>(r);
  if (opening_) {
    // While the session opens, the client's requests are answered and whatever
    // else it sends is dropped, as the door drops it.
    for (ssize_t i = 0; i < r; ++i) filter_.Take(buf[i], answers_);
    QueueAnswers();
    WriteCaller();
    return;
  }
  callerRaw_.insert(callerRaw_.end(), buf, buf + r);
  PumpToHost();
}

void LineRelay::PumpToHost() {
  hostWaiting_ = false;
  const int master = p_.host.Master();
  if (master < 0 || hostOutputEnded_) {
    callerRaw_.clear();  // nobody is there to take them
    return;
  }
  std::vector<uint8_t> chunk;
  std::vector<size_t> ends;  // for each data byte of chunk: the raw bytes it took
  while (!callerRaw_.empty() && !hostWaiting_) {
    if (!telnet_) {
      const ssize_t w = write(master, callerRaw_.data(), callerRaw_.size());
      if (w > 0) {
        callerRaw_.erase(callerRaw_.begin(), callerRaw_.begin() + w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        hostWaiting_ = true;
      } else {
        hostOutputEnded_ = true;
        callerRaw_.clear();
      }
      continue;
    }
    // The filter runs ahead over a piece; when the host takes only part of the
    // data, it goes back and takes again exactly the raw bytes whose data went,
    // so that what stays raw (and is what a loan hands over) starts where the
    // filter stands.
    const TelnetFilter before = filter_;
    chunk.clear();
    ends.clear();
    answers_.clear();
    size_t used = 0;
    for (; used < callerRaw_.size() && chunk.size() < kChunk; ++used) {
      const int d = filter_.Take(callerRaw_[used], answers_);
      if (d >= 0) {
        chunk.push_back(static_cast<uint8_t>(d));
        ends.push_back(used + 1);
      }
    }
    size_t taken = used;
    if (!chunk.empty()) {
      ssize_t w;
      do {
        w = write(master, chunk.data(), chunk.size());
      } while (w < 0 && errno == EINTR);
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        hostOutputEnded_ = true;
        callerRaw_.clear();
        QueueAnswers();
        break;
      }
      if (w < static_cast<ssize_t>(chunk.size())) {
        // Commands before the first data byte that did not go are taken all the same.
        taken = w > 0 ? ends[static_cast<size_t>(w) - 1] : ends[0] - 1;
        filter_ = before;
        answers_.clear();
        for (size_t i = 0; i < taken; ++i) filter_.Take(callerRaw_[i], answers_);
        hostWaiting_ = true;
      }
    }
    QueueAnswers();
    callerRaw_.erase(callerRaw_.begin(), callerRaw_.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  WriteCaller();  // the answers to the client's commands
}

void LineRelay::WriteCaller() {
  if (callerGone_) {
    callerOut_.clear();
    callerOutAt_ = 0;
    return;
  }
  const int out = p_.caller.Out();
  while (!CallerOutEmpty()) {
    const uint8_t* at = callerOut_.data() + callerOutAt_;
    const size_t n = callerOut_.size() - callerOutAt_;
    const ssize_t w = p_.caller.IsSocket() ? send(out, at, n, MSG_NOSIGNAL) : write(out, at, n);
    if (w > 0) {
      callerOutAt_ += static_cast<size_t>(w);
      toCaller_ += static_cast<uint64_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      CallerHungUp("");
      return;
    }
  }
  if (CallerOutEmpty()) {
    callerOut_.clear();
    callerOutAt_ = 0;
  } else if (callerOutAt_ >= kCallerOutLimit) {
    callerOut_.erase(callerOut_.begin(),
                     callerOut_.begin() + static_cast<std::ptrdiff_t>(callerOutAt_));
    callerOutAt_ = 0;
  }
}

void LineRelay::ReadHost(size_t limit) {
  const int master = p_.host.Master();
  if (master < 0 || hostOutputEnded_) return;
  uint8_t buf[4096];
  size_t got = 0;
  while (got < limit) {
    const size_t want = std::min(sizeof buf, limit - got);
    const ssize_t r = read(master, buf, want);
    if (r > 0) {
      got += static_cast<size_t>(r);
      QueueForCaller(buf, static_cast<size_t>(r));
      if (static_cast<size_t>(r) < want) break;  // that was all there was
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // EIO: nobody holds the host's side any more.
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) hostOutputEnded_ = true;
    break;
  }
}

void LineRelay::QueueForCaller(const uint8_t* bytes, size_t n) {
  if (!telnet_) {
    callerOut_.insert(callerOut_.end(), bytes, bytes + n);
    return;
  }
  scratch_.clear();
  for (size_t i = 0; i < n; ++i) TelnetFilter::AppendData(scratch_, bytes[i]);
  callerOut_.insert(callerOut_.end(), scratch_.begin(), scratch_.end());
}

void LineRelay::QueueAnswers() {
  callerOut_.insert(callerOut_.end(), answers_.begin(), answers_.end());
  answers_.clear();
}

void LineRelay::ReadHostErrors() {
  char buf[1024];
  const ssize_t r = read(p_.hostErrFd, buf, sizeof buf);
  if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (r > 0) hostErrText_.append(buf, static_cast<size_t>(r));
  // Whole lines go to the log; a line that never ends goes in pieces.
  for (size_t nl; (nl = hostErrText_.find('\n')) != std::string::npos ||
                  hostErrText_.size() >= 512 || (r <= 0 && !hostErrText_.empty());) {
    const size_t n = nl == std::string::npos ? std::min<size_t>(hostErrText_.size(), 512) : nl;
    std::string text = hostErrText_.substr(0, n);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    hostErrText_.erase(0, nl == std::string::npos ? n : n + 1);
    if (!text.empty()) p_.log.Event("host: " + text);
  }
  if (r <= 0) {
    close(p_.hostErrFd);
    p_.hostErrFd = -1;
  }
}

void LineRelay::AcceptAskers() {
  for (int fd; (fd = AcceptLoan(p_.listenFd)) >= 0;) {
    auto conn = std::make_unique<LoanConnection>(fd);
    pid_t pid = 0;
    uid_t uid = 0;
    if (askers_.size() >= kMostAskers || !conn->Peer(pid, uid)) continue;  // closed unheard
    askers_.push_back(Connection{std::move(conn), pid, MonotonicMs() + kAskWaitMs});
  }
}

void LineRelay::ReadAsker(size_t index) {
  loan::Message m;
  std::string error;
  const LoanConnection::Got got = askers_[index].conn->Receive(m, error);
  if (got == LoanConnection::Got::Nothing) return;
  Connection asker = std::move(askers_[index]);
  askers_.erase(askers_.begin() + static_cast<std::ptrdiff_t>(index));
  if (got == LoanConnection::Got::Closed) return;
  std::string why;
  if (got == LoanConnection::Got::Failed)
    why = error;
  else if (!std::holds_alternative<loan::Ask>(m))
    why = "the first message was not an ask";
  if (!why.empty()) {
    p_.log.Event("loan: refused pid " + std::to_string(asker.pid) + ": " + why);
    asker.conn->Send(loan::Refusal{why}, {}, error);
    return;
  }
  Consider(std::move(asker));
}

void LineRelay::Consider(Connection asker) {
  std::string error;
  if (const auto refusal = desk_.Refusal(asker.pid, callerGone_ || signal_ != 0)) {
    p_.log.Event("loan: refused pid " + std::to_string(asker.pid) + ": " + *refusal);
    asker.conn->Send(loan::Refusal{*refusal}, {}, error);
    return;
  }
  desk_.Lend(asker.pid);
  loan_ = std::move(asker);
  phase_ = Phase::Granting;
  // What the host wrote before it started the door reaches the caller before
  // anything of the door's: the grant waits until it has gone.
  ReadHost(kDrainLimit);
  WriteCaller();
}

void LineRelay::Grant() {
  loan::Grant g;
  g.Kind = p_.caller.Kind();
  g.Telnet = telnet_;
  if (telnet_) g.TelnetState = StateOf(filter_);
  g.Pending = callerRaw_;
  g.Line = p_.caller.Describe() + (telnet_ ? ", " + TelnetDescription() : "");
  const int fds[2] = {p_.caller.In(), p_.caller.Out()};
  std::string error;
  const pid_t pid = loan_->pid;
  if (!loan_->conn->Send(g, std::span<const int>(fds, loan::DescriptorsFor(g.Kind)), error)) {
    p_.log.Event("loan: the grant to pid " + std::to_string(pid) + " did not go: " + error);
    loan_.reset();
    desk_.TakeBack();
    phase_ = Phase::Relaying;
    return;
  }
  p_.log.Event("loan: pid " + std::to_string(pid) + " has the line, with " +
               std::to_string(callerRaw_.size()) + " bytes from the caller not yet relayed");
  callerRaw_.clear();
  phase_ = Phase::Lent;
  returned_.reset();
  ++loans_;
}

void LineRelay::ReadLoan() {
  Connection& l = *loan_;
  if (l.broken) {
    uint8_t buf[4096];
    ssize_t r;
    while ((r = read(l.conn->Fd(), buf, sizeof buf)) > 0) {
    }
    if (r == 0 || (errno != EAGAIN && errno != EINTR)) EndLoan();
    return;
  }
  for (;;) {
    loan::Message m;
    std::string error;
    switch (l.conn->Receive(m, error)) {
      case LoanConnection::Got::Message:
        if (const loan::Return* back = std::get_if<loan::Return>(&m)) returned_ = *back;
        continue;
      case LoanConnection::Got::Nothing: return;
      case LoanConnection::Got::Closed: EndLoan(); return;
      case LoanConnection::Got::Failed:
        p_.log.Event("loan: pid " + std::to_string(l.pid) + " sent " + error);
        l.broken = true;
        returned_.reset();
        ReadLoan();
        return;
    }
  }
}

void LineRelay::EndLoan() {
  const pid_t pid = loan_->pid;
  const Phase was = phase_;
  loan_.reset();
  desk_.TakeBack();
  phase_ = Phase::Relaying;
  if (was == Phase::Granting) {
    p_.log.Event("loan: pid " + std::to_string(pid) + " went before the grant");
    return;
  }
  std::string how = "gave the line back";
  std::string bytes = "bytes not told";
  if (returned_) {
    bytes = std::to_string(returned_->BytesToCaller) + " bytes to the caller, " +
            std::to_string(returned_->BytesFromCaller) + " from the caller";
    if (telnet_ && !RestoreFrom(filter_, returned_->TelnetState))
      how += " with a telnet state that does not decode, so the line's own is kept";
  } else {
    how = "ended without giving the line back (killed?), so the line's own telnet state is kept";
  }
  returned_.reset();
  // A door killed with -9 leaves the descriptors as it had them.
  if (!callerGone_) p_.caller.Apply();
  p_.log.Event("loan end: pid " + std::to_string(pid) + " " + how + "; " + bytes);
  // A door that ended on the caller's hang-up may be quicker to say so than the
  // wait that watches for it here.
  if (!callerGone_ && p_.caller.HungUp())
    CallerHungUp((" during the loan to pid " + std::to_string(pid)).c_str());
  if (callerGone_) p_.host.CloseMaster();  // the host now sees its input end
}

void LineRelay::CallerHungUp(const char* when) {
  if (callerGone_) return;
  callerGone_ = true;
  p_.log.Event(std::string("hang-up: the caller hung up") + when);
  callerOut_.clear();
  callerOutAt_ = 0;
  callerRaw_.clear();
  if (phase_ == Phase::Granting) {
    std::string error;
    p_.log.Event("loan: refused pid " + std::to_string(loan_->pid) + ": the caller has hung up");
    loan_->conn->Send(loan::Refusal{"the caller has hung up"}, {}, error);
    loan_.reset();
    desk_.TakeBack();
    phase_ = Phase::Relaying;
  }
  // A door that has the line sees the hang-up itself; the host's side closes once
  // it is gone.
  if (phase_ != Phase::Lent) p_.host.CloseMaster();
}

void LineRelay::HostEnded() {
  int status = 0;
  if (!p_.host.Ended(status)) return;
  hostEnded_ = true;
  hostStatus_ = status;
}

void LineRelay::Signalled(int sig) {
  signal_ = sig;
  // The caller's line closes first, so that a door on loan sees carrier loss: a
  // socket is shut for every holder; a door on any other line gets a hang-up.
  if (phase_ == Phase::Lent && !p_.caller.IsSocket() && desk_.Borrower() > 0)
    kill(desk_.Borrower(), SIGHUP);
  if (phase_ == Phase::Granting) {
    std::string error;
    loan_->conn->Send(loan::Refusal{std::string("tovrix-line is ending (") + SignalName(sig) + ")"},
                      {}, error);
    loan_.reset();
    desk_.TakeBack();
    phase_ = Phase::Relaying;
  }
  p_.caller.ShutDown();
  p_.caller.PutBack();
  callerGone_ = true;
  callerOut_.clear();
  callerOutAt_ = 0;
  callerRaw_.clear();
  p_.host.CloseMaster();
  termAt_ = MonotonicMs() + kGraceMs;
}

void LineRelay::LogStart() {
  started_ = true;
  std::string command;
  for (const std::string& a : p_.host.Command()) command += (command.empty() ? "" : " ") + a;
  p_.log.Event("start: caller on " + p_.caller.Describe() +
               (telnet_ ? ", " + TelnetDescription() : "") + "; host pid " +
               std::to_string(p_.host.Pid()) + ": " + command + "; lending at " + p_.socketPath);
}

std::string LineRelay::TelnetDescription() const {
  std::string text = "telnet";
  const bool in = filter_.BinaryIn(), out = filter_.BinaryOut();
  text += in && out ? ", binary both ways"
          : in      ? ", binary from the caller"
          : out     ? ", binary to the caller"
                    : "";
  const std::string& type = filter_.TerminalType();
  text += type.empty() ? ", no terminal type" : ", terminal " + type;
  return text;
}

}  // namespace tovrix::line
