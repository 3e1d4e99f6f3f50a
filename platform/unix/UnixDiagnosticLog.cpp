#include "platform/unix/UnixDiagnosticLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/unix/FileSizeLimit.h"
#include "platform/unix/JobControl.h"
#include "platform/unix/UnixPlatform.h"

namespace tovrix {
namespace {

// Lines stay below the size a pipe takes in one piece, so that the lines of many
// nodes on one pipe never mix.
constexpr size_t kMaxLine = 2048;

// One line, one write, never waiting: a pipe or terminal nobody reads gets a
// description of its own that does not block, so the shared one keeps its flags.
void WriteWithoutWaiting(int fd, const std::string& line) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  ssize_t ignored = 0;
  if (S_ISSOCK(st.st_mode)) {
    ignored = send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (S_ISREG(st.st_mode)) {
    ignored = write(fd, line.data(), line.size());
  } else {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(self.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
      ignored = write(own, line.data(), line.size());
      close(own);
    } else {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 0) == 1 && p.revents == POLLOUT)
        ignored = write(fd, line.data(), line.size());
    }
  }
  (void)ignored;  // a log that cannot be written is skipped
}

// Control bytes would break the one-line-an-event form.
std::string Clean(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

LogTarget ChooseLogTarget(const char* value, const LogSurroundings& around) {
  LogTarget t;
  const std::optional<FileIdentity> err = IdentityOf(around.errFd);
  const bool errIsCaller = IsOneOf(around.errFd, around.callerLines);
  const bool errOnConsole = err && around.consoleTerminal && err->SameAs(*around.consoleTerminal);
  if (value == nullptr) {
    if (around.consoleSilent && err && !errIsCaller && !HeldByAnotherJob(around.errFd))
      t.kind = LogTarget::Kind::StandardError;
  } else if (std::string(value) == "-") {
    // Asked for, standard error gets the log; but never when it is the caller.
    if (!errIsCaller) t.kind = LogTarget::Kind::StandardError;
    t.hold = errOnConsole;
  } else if (*value != '\0') {
    const std::optional<FileIdentity> file = IdentityOfPath(value);
    bool caller = false;
    for (const FileIdentity& c : around.callerLines) caller = caller || (file && file->SameAs(c));
    if (!caller) {
      t.kind = LogTarget::Kind::File;
      t.path = value;
      t.hold = file && around.consoleTerminal && file->SameAs(*around.consoleTerminal);
    }
  }
  return t;
}

UnixDiagnosticLog::UnixDiagnosticLog(LogTarget target, int errFd)
    : target_(std::move(target)),
      errFd_(errFd),
      errAtStart_(IdentityOf(errFd)),
      errHeldByAnotherJob_(HeldByAnotherJob(errFd)) {}

void UnixDiagnosticLog::SetVisit(unsigned node, unsigned user) {
  node_ = std::to_string(node);
  user_ = std::to_string(user);
}

std::string UnixDiagnosticLog::Timestamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char when[40];
  const size_t n = strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;
  const long away = offset < 0 ? -offset : offset;
  std::snprintf(when + n, sizeof when - n, ".%03ld%c%02ld:%02ld", ts.tv_nsec / 1000000L,
                offset < 0 ? '-' : '+', away / 60, away % 60);
  return when;
}

std::string UnixDiagnosticLog::Body(const std::string& text) const {
  return "node=" + node_ + " user=" + user_ + " pid=" + std::to_string(getpid()) + " " +
         Clean(text);
}

void UnixDiagnosticLog::Event(const std::string& text) {
  if (target_.kind == LogTarget::Kind::None) return;
  std::string line = Timestamp() + " " + Body(text);
  if (line.size() > kMaxLine - 1) line.resize(kMaxLine - 1);
  line += '\n';
  if (target_.hold) {
    held_.push_back(std::move(line));
    if (held_.size() > kMaxHeld) {
      held_.pop_front();
      ++leftOut_;
    }
    return;
  }
  Write(line);
}

void UnixDiagnosticLog::WriteHeldLines() {
  if (!target_.hold) return;
  target_.hold = false;
  if (leftOut_ > 0)
    Write(Timestamp() + " " +
          Body("log: " + std::to_string(leftOut_) +
               " earlier lines left out while the console was drawn") +
          "\n");
  for (const std::string& line : held_) Write(line);
  held_.clear();
  leftOut_ = 0;
}

void UnixDiagnosticLog::Write(const std::string& line) {
  if (target_.kind == LogTarget::Kind::StandardError) {
    // A descriptor closed and opened again as another file (a host file that
    // took number 2) is not standard error any more.
    const std::optional<FileIdentity> now = IdentityOf(errFd_);
    if (!now || !errAtStart_ || !now->SameAs(*errAtStart_)) return;
    if (errHeldByAnotherJob_) {
      const BackgroundWrite write(errFd_);
      if (write.Allowed()) WriteWithoutWaiting(errFd_, line);
      return;
    }
    WriteWithoutWaiting(errFd_, line);
    return;
  }
  // Opened for every line, so that a log rotated away is followed at once; a path
  // that cannot be opened (or a FIFO nobody reads) is skipped.
  const int fd = open(target_.path.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return;
  struct stat st {};
  // A line that the file-size limit would cut is left out whole.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !CutByFileSizeLimit(st.st_size, line.size()))
    WriteWithoutWaiting(fd, line);
  close(fd);
}

std::unique_ptr<UnixDiagnosticLog> MakeUnixDiagnosticLog(const LogSurroundings& around) {
  return std::make_unique<UnixDiagnosticLog>(ChooseLogTarget(std::getenv("TOVRIX_LOG"), around),
                                             around.errFd);
}

}  // namespace tovrix
