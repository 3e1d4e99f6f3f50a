#include "platform/unix/UnixSerialPort.h"

#include "platform/line/TelnetMode.h"
#include "platform/unix/CallerLines.h"
#include "platform/unix/Monotonic.h"
#include "platform/unix/TerminalGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/unix/UnixPlatform.h"

namespace tovrix {
namespace {

constexpr speed_t kSpeeds[] = {B300,  B600,   B1200,  B2400,  B4800,
                               B9600, B19200, B38400, B57600, B115200};
constexpr int kSpeedCodes = sizeof kSpeeds / sizeof kSpeeds[0];

// A transmit that makes no progress for this long means the caller is gone,
// even at 300 bps (a full buffer drains in about 35 seconds).
constexpr int64_t kStalledSendNs = 60LL * 1000000000LL;
// CTS is asked for before every byte; the line cannot change meaningfully faster
// than this, and a query per byte would cost a system call per byte.
constexpr int64_t kCtsRecheckNs = 5LL * 1000000LL;
// Draining a non-tty input queue stops after this much, so a flood cannot hold us.
constexpr size_t kDrainLimit = 64 * 1024;
// A read that completes no key (an endless telnet subnegotiation, ESC [ over and
// over) looks up after this much: a hang-up request, the carrier and its time limit
// are seen, and a PortGet that must not wait hands back to its loop.
constexpr size_t kFloodLookBytes = 64 * 1024;
// A byte put may add up to four (a UTF-8 glyph, or 0xFF doubled, or a telnet
// answer of three) past the point where the buffer goes out; the program's block
// keeps that much room.
constexpr size_t kTransmitSlack = 8;

// Unset or empty is the default.
bool ParseTelnetSetting(const char* value, TelnetMode& mode) {
  if (value == nullptr || *value == '\0') {
    mode = TelnetMode::Auto;
    return true;
  }
  return ParseTelnetMode(value, mode);
}

uint64_t MsOf(int64_t ns) { return static_cast<uint64_t>(ns / 1000000); }

bool IsUsable(int fd, bool& tty, bool& socket) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  tty = S_ISCHR(st.st_mode) && isatty(fd);
  socket = S_ISSOCK(st.st_mode);
  return tty || socket || S_ISFIFO(st.st_mode);
}

// Why a descriptor is no line, for the log.
std::string UnusableReason(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  const char* kind = S_ISREG(st.st_mode)   ? "a regular file"
                     : S_ISDIR(st.st_mode) ? "a directory"
                     : S_ISBLK(st.st_mode) ? "a block device"
                     : S_ISCHR(st.st_mode) ? "a character device that is not a terminal"
                                           : "of an unknown kind";
  return std::string("not a tty, socket or pipe but ") + kind;
}

const char* KindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "?";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  return "tty";
}

bool MakeRaw(int fd, int speedCode, termios& saved) {
  if (tcgetattr(fd, &saved) != 0) return false;
  termios t = saved;
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL | CRTSCTS);
  // CLOCAL keeps the kernel from hanging the line up under us; carrier is
  // watched through DCD instead, and HUPCL off leaves DTR up after we end.
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, kSpeeds[speedCode]);
  cfsetospeed(&t, kSpeeds[speedCode]);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SameDevice(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

UnixSerialPort::UnixSerialPort(EnvLookup env, std::string sysTtyDir, std::string devDir)
    : env_(std::move(env)), sysTtyDir_(std::move(sysTtyDir)), devDir_(std::move(devDir)) {
  if (!env_) env_ = [](const char* name) -> const char* { return std::getenv(name); };
  SetModemLineSource({});
}

void UnixSerialPort::SetModemLineSource(ModemLineSource source) {
  modemLines_ =
      source ? std::move(source) : [](int fd, int& bits) { return ioctl(fd, TIOCMGET, &bits); };
}

UnixSerialPort::~UnixSerialPort() {
  for (Line& l : lines_)
    if (l.open) Shut(l);
}

UnixSerialPort::Line* UnixSerialPort::OpenLine(int port) {
  if (port < 0 || port >= kPorts || !lines_[port].open) return nullptr;
  return &lines_[port];
}

int UnixSerialPort::PortSetBase(int port, uint16_t base) {
  if (port < 0 || port >= kPorts) return kPortNotOpen;
  lines_[port].base = base;
  return 0;
}

int UnixSerialPort::PortSetIrq(int port, int irq) {
  if (port < 0 || port >= kPorts) return kPortNotOpen;
  lines_[port].irq = irq;  // the kernel's driver owns the interrupt; kept for show
  return 0;
}

namespace {
// A size code gives 2^(code+3) bytes (7 = 1024), as the kit counts them.
size_t BlockSize(uint8_t* buffer, int sizeCode) {
  if (buffer == nullptr || sizeCode < 0 || sizeCode > 12) return 0;
  return size_t{1} << (sizeCode + 3);
}
}  // namespace

// What the set-up calls gave a line outlives its opens and closes.
void UnixSerialPort::KeepSetUp(const Line& from, Line& to) {
  to.base = from.base;
  to.irq = from.irq;
  to.rxBlock = from.rxBlock;
  to.rxCapacity = from.rxCapacity;
  to.txBlock = from.txBlock;
  to.txCapacity = from.txCapacity;
  to.tx.Attach(from.txBlock, from.txCapacity);
  to.sendWait = from.sendWait;
}

void UnixSerialPort::PortSetSendWaitHook(int port, std::function<void()> hook) {
  if (port >= 0 && port < kPorts) lines_[port].sendWait = std::move(hook);
}

int UnixSerialPort::PortSetReceiveBuffer(int port, uint8_t* buffer, int sizeCode) {
  if (port < 0 || port >= kPorts) return kPortNotOpen;
  Line& l = lines_[port];
  l.rxCapacity = BlockSize(buffer, sizeCode);
  l.rxBlock = l.rxCapacity > 0 ? buffer : nullptr;
  return 0;
}

int UnixSerialPort::PortSetTransmitBuffer(int port, uint8_t* buffer, int sizeCode) {
  if (port < 0 || port >= kPorts) return kPortNotOpen;
  Line& l = lines_[port];
  l.txCapacity = BlockSize(buffer, sizeCode);
  l.txBlock = l.txCapacity > 0 ? buffer : nullptr;
  if (!l.open) l.tx.Attach(l.txBlock, l.txCapacity);
  return 0;
}

int UnixSerialPort::PortSetLine(int port, int, int, int) {
  if (port < 0 || port >= kPorts) return kPortNotOpen;
  return 0;  // the line is always 8N1, the only setting the program asks for
}

std::string UnixSerialPort::PortSetting(int port, const EnvLookup& env) {
  if (port < 0 || port >= kPorts) return "";
  const std::string var = "TOVRIX_COM" + std::to_string(port + 1);
  const char* v = env(var.c_str());
  return v != nullptr ? v : "";
}

std::string UnixSerialPort::DeviceFor(int port) const {
  if (port < 0 || port >= kPorts) return "";
  if (std::string set = PortSetting(port, env_); !set.empty()) return set;
  const uint16_t base = lines_[port].base;
  if (base == 0) return devDir_ + "/ttyS" + std::to_string(port);
  std::vector<std::string> names;
  if (DIR* d = opendir(sysTtyDir_.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("ttyS", 0) == 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::ifstream f(sysTtyDir_ + "/" + n + "/port");
    std::string text;
    if (!(f >> text)) continue;
    char* end = nullptr;
    const unsigned long addr = std::strtoul(text.c_str(), &end, 16);
    if (end != text.c_str() && addr == base) return devDir_ + "/" + n;
  }
  return "";  // no UART at that address
}

int UnixSerialPort::Refuse(int port, const std::string& device, const std::string& why) {
  std::string text = "port: COM" + std::to_string(port + 1);
  if (!device.empty()) {
    text += " on " + device;
    const std::string var = "TOVRIX_COM" + std::to_string(port + 1);
    if (port >= 0 && port < kPorts && env_(var.c_str()) == nullptr)
      text += " (" + var + " is not set)";
  }
  log_->Event(text + " not opened: " + why);
  return -1;
}

int UnixSerialPort::PortOpen(int port, int speedCode) {
  if (port < 0 || port >= kPorts) return Refuse(port, "", "no such port");
  Line& l = lines_[port];
  if (l.open) Shut(l);
  if (l.rxBlock == nullptr) return Refuse(port, "", "no receive buffer set");
  if (speedCode < 0 || speedCode >= kSpeedCodes)
    return Refuse(port, "", "no speed code " + std::to_string(speedCode));
  const std::string device = DeviceFor(port);
  if (device.empty()) {
    char base[16];
    std::snprintf(base, sizeof base, "0x%X", l.base);
    return Refuse(port, "",
                  std::string("no UART at base ") + base + ": no " + sysTtyDir_ +
                      "/ttyS*/port holds that address");
  }
  // A setting that is misspelt fails the open rather than garbling the visit.
  TelnetMode telnetMode = TelnetMode::Auto;
  CallerCharsetSetting charset = CallerCharsetSetting::Auto;
  struct Setting {
    const char* name;
    const char* value;
    bool ok;
    const char* expected;
  };
  const char* telnet = env_("TOVRIX_TELNET");
  const char* chars = env_("TOVRIX_CALLER_CHARSET");
  for (const Setting& v :
       {Setting{"TOVRIX_TELNET", telnet, ParseTelnetSetting(telnet, telnetMode),
                "auto, on, passive or off"},
        Setting{"TOVRIX_CALLER_CHARSET", chars, ParseCallerCharset(chars, charset),
                "auto, cp437, utf-8 or utf8"}}) {
    if (v.ok) continue;
    log_->Event(std::string("setting: ") + v.name + "=\"" + (v.value ? v.value : "") +
                "\" rejected: expected " + v.expected);
    return Refuse(port, device, std::string(v.name) + " rejected");
  }

  Line fresh;
  KeepSetUp(l, fresh);
  int fd = -1;
  if (device == "stdio") {
    fresh.in = 0;
    fresh.out = 1;
  } else if (ParseFdName(device, fd)) {
    fresh.in = fresh.out = fd;
  } else if (device.rfind("line:", 0) == 0) {
    std::string why;
    if (!Borrow(device.substr(5), fresh, why)) return Refuse(port, device, why);
  } else {
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Refuse(port, device, std::strerror(errno));
    fresh.in = fresh.out = fd;
    fresh.owned = true;
  }

  bool inTty = false, outTty = false, inSock = false;
  const bool usable =
      IsUsable(fresh.in, inTty, inSock) && IsUsable(fresh.out, outTty, fresh.outIsSocket);
  if (!usable) {
    std::string why = UnusableReason(fresh.in);
    if (IsUsable(fresh.in, inTty, inSock))
      why = "standard output: " + UnusableReason(fresh.out);
    else if (fresh.out != fresh.in)
      why = "standard input: " + why;
    if (fresh.owned) close(fresh.in);
    if (fresh.lent) GiveBack(fresh);
    return Refuse(port, device, why);
  }
  // A caller's connection handed to a door is a telnet connection; a lent line
  // speaks it when its owner does.
  if (!fresh.lent) fresh.telnet = SpeaksTelnet(telnetMode, inSock);
  if (!fresh.owned) {
    // Somebody else's descriptors: note their flags before changing either, as
    // stdin and stdout may share one open file.
    fresh.inFlags = fcntl(fresh.in, F_GETFL);
    fresh.outFlags = fcntl(fresh.out, F_GETFL);
    if (fresh.inFlags < 0 || fresh.outFlags < 0) return Refuse(port, device, std::strerror(errno));
    fcntl(fresh.in, F_SETFL, fresh.inFlags | O_NONBLOCK);
    if (fresh.out != fresh.in) fcntl(fresh.out, F_SETFL, fresh.outFlags | O_NONBLOCK);
  }
  bool ok = true;
  int rawErr = 0;
  if (inTty) {
    ok = MakeRaw(fresh.in, speedCode, fresh.inTty);
    fresh.restoreInTty = ok;
    if (!ok) rawErr = errno;
  }
  if (ok && outTty && fresh.out != fresh.in && !SameDevice(fresh.in, fresh.out)) {
    ok = MakeRaw(fresh.out, speedCode, fresh.outTty);
    fresh.restoreOutTty = ok;
    if (!ok) rawErr = errno;
  }
  if (inTty) {
    int bits = 0;
    fresh.modemLines = modemLines_(fresh.in, bits) == 0;
    fresh.carrierLookMs = MonotonicMs();
  }
  fresh.line = device + " (" + KindOf(fresh.in);
  if (fresh.out != fresh.in && std::strcmp(KindOf(fresh.in), KindOf(fresh.out)) != 0)
    fresh.line += std::string(" in, ") + KindOf(fresh.out) + " out";
  if (fresh.modemLines) fresh.line += " with modem lines";
  if (fresh.telnet) fresh.line += ", telnet";
  if (fresh.lent) fresh.line += "; lent by tovrix-line: " + fresh.lentFrom;
  fresh.line += ")";
  fresh.open = true;
  l = std::move(fresh);
  if (!ok) {
    Shut(l);
    return Refuse(port, device, std::string("raw mode not set: ") + std::strerror(rawErr));
  }
  // Killed by a signal, the program still leaves the line as it found it.
  if (l.restoreInTty) GuardTerminalModes(l.in, ModesToRestore(l, l.inTty));
  if (l.restoreOutTty) GuardTerminalModes(l.out, ModesToRestore(l, l.outTty));
  if (!l.owned) {
    GuardFileFlags(l.in, l.inFlags);
    if (l.out != l.in) GuardFileFlags(l.out, l.outFlags);
  }
  if (l.restoreInTty || l.restoreOutTty || !l.owned) InstallTerminalGuard();
  // A dropped carrier wakes an idle wait, as a hang-up of any other line does.
  if (l.modemLines) {
    l.watch = std::make_unique<ModemWatch>();
    l.watch->Start(l.in, modemEvents_);
  }
  // A TCP caller who vanishes without closing still ends the visit.
  l.inKeepAlive = WatchForDeadPeer(l.in);
  if (l.out != l.in && !SameDevice(l.in, l.out)) l.outKeepAlive = WatchForDeadPeer(l.out);
  // The session is settled before the program sends its first byte; the
  // terminal type is asked for in the same wait when it decides the charset. A
  // lent line's owner has settled the session and asked for the type already,
  // and the door's TOVRIX_TELNET does not apply to it.
  const bool passive = telnetMode == TelnetMode::Passive && !l.lent;
  if (l.telnet && !l.lent && !passive) {
    OpenTelnet(l, TelnetOptions{.TerminalType = charset == CallerCharsetSetting::Auto});
    // The charset is chosen now: a type offered later would change nothing.
    l.telnetIn.Accept({});
  }
  const CharsetChoice choice =
      ChooseCallerCharset(charset, l.telnet, passive, l.telnetIn.TerminalType());
  l.charset = choice.Charset;
  l.line += ", charset " + choice.Reason;
  return 0;
}

int UnixSerialPort::PortSetFifo(int port, int) { return OpenLine(port) ? 0 : kPortNotOpen; }

termios UnixSerialPort::ModesToRestore(const Line& l, termios t) {
  // A device we opened ourselves is closed right after the modes go back; with the
  // hang-up bit put back, that close would drop DTR and end the call the host still
  // has to carry on with.
  if (l.owned) t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return t;
}

void UnixSerialPort::Shut(Line& l) {
  if (l.watch) l.watch->Stop();
  // Ending on a hang-up request is ending on a lost line: nothing waits for output.
  if (HangUpSignal() != 0) l.lost = true;
  // Bytes read ahead and not yet decoded still pass the telnet layer, so that the
  // state a lent line goes back with is where the stream is.
  if (l.lent && l.telnet)
    for (; l.rxPos < l.rxLen; ++l.rxPos) l.telnetIn.Take(l.rxBlock[l.rxPos], l.tx);
  if (!l.lost) Flush(l);
  l.tx.clear();
  l.gathered.clear();
  if (l.restoreInTty) ForgetTerminalModes(l.in);
  if (l.restoreOutTty) ForgetTerminalModes(l.out);
  auto restore = [&](int fd, termios t) {
    t = ModesToRestore(l, t);
    if (l.lost) {
      // Nobody will read what is still queued; waiting for it could take for ever.
      tcflush(fd, TCOFLUSH);
      tcsetattr(fd, TCSANOW, &t);
    } else {
      tcsetattr(fd, TCSADRAIN, &t);
    }
  };
  if (l.restoreInTty) restore(l.in, l.inTty);
  if (l.restoreOutTty) restore(l.out, l.outTty);
  RestoreKeepAlive(l.in, l.inKeepAlive);
  RestoreKeepAlive(l.out, l.outKeepAlive);
  if (l.owned) {
    close(l.in);
  } else {
    ForgetFileFlags(l.in);
    ForgetFileFlags(l.out);
    if (l.inFlags >= 0) fcntl(l.in, F_SETFL, l.inFlags);
    if (l.outFlags >= 0 && l.out != l.in) fcntl(l.out, F_SETFL, l.outFlags);
  }
  if (l.lent) GiveBack(l);
  Line closed;
  KeepSetUp(l, closed);
  l = std::move(closed);
}

int UnixSerialPort::PortClose(int port) {
  Line* l = OpenLine(port);
  if (!l) return kPortNotOpen;
  Shut(*l);
  return 0;
}

bool UnixSerialPort::HungUp(const Line& l) const {
  pollfd p[2];
  nfds_t n = 0;
  p[n++] = {l.in, POLLRDHUP, 0};
  if (l.out != l.in) p[n++] = {l.out, 0, 0};
  int r;
  do {
    r = poll(p, n, 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  for (nfds_t i = 0; i < n; ++i)
    if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return true;
  return false;
}

void UnixSerialPort::LookAtLine(Line& l) {
  if (l.lost) return;
  l.stateKnown = true;
  if (l.modemLines) {
    if (l.watch) l.watch->Clear();
    l.carrierLookMs = MonotonicMs();
    int bits = 0;
    if (modemLines_(l.in, bits) != 0) {
      l.lost = true;  // the device went away
      return;
    }
    l.dcd = (bits & TIOCM_CD) != 0;
    return;
  }
  if (HungUp(l)) l.lost = true;
}

bool UnixSerialPort::CarrierDue(const Line& l) const {
  if (!l.modemLines) return false;
  if (l.watch && l.watch->Events()) return l.watch->Changed();
  return MonotonicMs() - l.carrierLookMs >= kCarrierLookMs || (l.watch && l.watch->Changed());
}

int UnixSerialPort::PortCarrier(int port) {
  Line* l = OpenLine(port);
  if (!l) return kPortNotOpen;
  // The last look answers: every read and wait, and every full block, looks at the
  // line, so a loss is seen within one block and nothing goes out after it.
  if (!l->lost && (!l->stateKnown || CarrierDue(*l))) LookAtLine(*l);
  return Dropped(*l) ? 0 : 1;
}

int UnixSerialPort::PortClearToSend(int port) {
  Line* l = OpenLine(port);
  if (!l) return kPortNotOpen;
  if (!l->modemLines) return 1;
  const int64_t now = MonotonicNs();
  // A "held off" answer is always asked again, so a wait sees CTS come back at once.
  if (!l->ctsOn || now - l->ctsCheckedNs >= kCtsRecheckNs) {
    int bits = 0;
    l->ctsOn = modemLines_(l->in, bits) != 0 || (bits & TIOCM_CTS) != 0;
    l->ctsCheckedNs = now;
  }
  return l->ctsOn ? 1 : 0;
}

int UnixSerialPort::PortPut(int port, uint8_t byte) {
  Line* l = OpenLine(port);
  if (!l) return kPortNotOpen;
  if (Dropped(*l)) return 0;  // nobody to send to; the carrier check ends the visit
  // UTF-8 first, then telnet's escape; a UTF-8 glyph never holds 0xFF, so only
  // code-page output has anything to escape.
  if (l->charset == CallerCharset::Utf8)
    utf8Out_.Append(l->tx, byte);
  else if (l->telnet)
    TelnetFilter::AppendData(l->tx, byte);
  else
    l->tx.push_back(byte);
  if (l->tx.size() >= SendAt(*l)) BlockFull(*l);
  return 0;
}

void UnixSerialPort::BlockFull(Line& l) {
  // One look does both: a hang-up, and whether the line has room now.
  pollfd p[2];
  nfds_t n = 0;
  p[n++] = {l.out, POLLOUT, 0};
  if (!l.modemLines) {
    if (l.in == l.out)
      p[0].events |= POLLRDHUP;
    else
      p[n++] = {l.in, POLLRDHUP, 0};
  }
  int r;
  do {
    r = poll(p, n, 0);
  } while (r < 0 && errno == EINTR);
  bool hungUp = false;
  for (nfds_t i = 0; r > 0 && i < n; ++i)
    if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) hungUp = true;
  if (l.modemLines) {
    LookAtLine(l);
  } else {
    l.stateKnown = true;
    if (hungUp) l.lost = true;
  }
  // A line that is still busy with what it had gets the blocks now, so the program
  // never runs ahead of it by more than the kernel holds; a line that has gone gets
  // nothing (Flush drops it all).
  const bool takes = r > 0 && (p[0].revents & POLLOUT) && !hungUp && !Dropped(l);
  if (takes && l.gathered.size() + l.tx.size() <= kGatherLimit) {
    l.gathered.insert(l.gathered.end(), l.tx.data(), l.tx.data() + l.tx.size());
    l.tx.clear();
    return;
  }
  Flush(l);
}

void UnixSerialPort::Flush(Line& l) {
  if (l.tx.empty() && l.gathered.empty()) return;  // every idle pass flushes: no clock reading then
  if (Dropped(l)) {
    l.gathered.clear();
    l.tx.clear();
    return;
  }
  if (l.gathered.empty()) {
    WriteOut(l, l.tx.data(), l.tx.size());
  } else {
    l.gathered.insert(l.gathered.end(), l.tx.data(), l.tx.data() + l.tx.size());
    WriteOut(l, l.gathered.data(), l.gathered.size());
    l.gathered.clear();
  }
  l.tx.clear();
}

void UnixSerialPort::WriteOut(Line& l, const uint8_t* bytes, size_t total) {
  size_t off = 0;
  int64_t lastProgress = MonotonicNs();
  while (off < total && !l.lost) {
    ++writeCalls_;
    const uint8_t* p = bytes + off;
    const size_t n = total - off;
    const ssize_t w = l.outIsSocket ? send(l.out, p, n, MSG_NOSIGNAL) : write(l.out, p, n);
    if (w > 0) {
      off += static_cast<size_t>(w);
      l.bytesOut += static_cast<uint64_t>(w);
      lastProgress = MonotonicNs();
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int64_t stalled = MonotonicNs() - lastProgress;
      // A hang-up request cuts the wait for a stuck line short.
      if (stalled >= kStalledSendNs || HangUpSignal() != 0) {
        l.lost = true;
        break;
      }
      if (l.sendWait) l.sendWait();
      pollfd pf[2] = {{l.out, POLLOUT, 0}, {HangUpWakeFd(), POLLIN, 0}};
      const int64_t leftMs = (kStalledSendNs - stalled) / 1000000 + 1;
      const int r =
          poll(pf, pf[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(leftMs, 1000)));
      if (r > 0 && !(pf[0].revents & POLLOUT) && (pf[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
        l.lost = true;
      continue;
    }
    // EIO, EPIPE, ECONNRESET and the like: the caller has gone.
    l.lost = true;
  }
}

void UnixSerialPort::PortFlushTransmit(int port) {
  if (Line* l = OpenLine(port)) Flush(*l);
}

int UnixSerialPort::PortGet(int port, int ticks) {
  Line* l = OpenLine(port);
  if (!l) return kPortNotOpen;
  // The time slice's wait has just found the line quiet: a read would find nothing.
  const bool quiet = l->quiet;
  l->quiet = false;
  if (l->keysIn.HasKey()) return l->keysIn.NextKey();
  if (quiet && ticks <= 0) return HeldKeyDue(*l);
  if (ticks > 0) Flush(*l);
  const int64_t deadline =
      MonotonicNs() + static_cast<int64_t>(ticks > 0 ? ticks : 0) * 10000LL * 1000000LL / 182;
  size_t sinceLook = 0;  // bytes taken since the call began or last looked up
  for (;;) {
    if (l->lost) return kPortNoByte;
    // A byte may complete nothing (part of a telnet command or of a UTF-8
    // character), so reading goes on until one does or nothing is left.
    const bool fresh = l->rxPos == l->rxLen;
    uint8_t b = 0;
    const int r = NextByte(*l, b);
    if (r == 1) {
      if (fresh) {
        l->aliveNs = MonotonicNs();
        // The line is up; DCD is read again at the next look.
        l->stateKnown = !l->modemLines;
      }
      const int key = Decode(*l, b);
      if (key >= 0) {
        l->keysIn.Take(static_cast<uint8_t>(key), MsOf(l->aliveNs));
        if (l->keysIn.HasKey()) return l->keysIn.NextKey();
      }
      if (l->tx.size() >= SendAt(*l)) Flush(*l);
      if (++sinceLook >= kFloodLookBytes) {
        // The line never ran dry: the wait below, where these are seen otherwise,
        // is never reached.
        sinceLook = 0;
        if (ticks <= 0 || HangUpSignal() != 0 || MonotonicNs() >= deadline ||
            PortCarrier(port) <= 0)
          return kPortNoByte;
      }
      continue;
    }
    if (r == 0) {
      l->lost = true;  // end of file: the peer hung up
      return kPortNoByte;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      l->lost = true;
      return kPortNoByte;
    }
    l->aliveNs = MonotonicNs();
    l->stateKnown = !l->modemLines;
    // Nothing more came: held bytes whose wait is over are keys now.
    if (const int held = HeldKeyDue(*l); held >= 0) return held;
    const int64_t left = deadline - MonotonicNs();
    if (ticks <= 0 || left <= 0 || HangUpSignal() != 0) return kPortNoByte;
    if (!l->tx.empty()) Flush(*l);  // telnet answers go out before the wait
    int waitMs = static_cast<int>((left + 999999) / 1000000);
    if (const int due = PortKeyDueMs(port); due >= 0 && due < waitMs) waitMs = due;
    // A hang-up request ends the wait at once, also one that came just before it.
    pollfd pf[2] = {{l->in, POLLIN, 0}, {HangUpWakeFd(), POLLIN, 0}};
    poll(pf, pf[1].fd >= 0 ? 2 : 1, waitMs);
  }
}

size_t UnixSerialPort::SendAt(const Line& l) {
  // Without a block of the program's, the buffer keeps its own.
  if (l.tx.capacity() <= kTransmitSlack) return kTransmitBufferSize;
  return l.tx.capacity() - kTransmitSlack;
}

int UnixSerialPort::NextByte(Line& l, uint8_t& byte) {
  if (l.rxPos == l.rxLen) {
    // What came since the last read, as much as the block holds: one system call
    // for a whole burst of keys.
    const ssize_t r = read(l.in, l.rxBlock, l.rxCapacity);
    if (r <= 0) return static_cast<int>(r);
    l.bytesIn += static_cast<uint64_t>(r);
    l.rxPos = 0;
    l.rxLen = static_cast<size_t>(r);
  }
  byte = l.rxBlock[l.rxPos++];
  return 1;
}

int UnixSerialPort::HeldKeyDue(Line& l) {
  // Only held bytes ask for the time.
  if (l.keysIn.DueMs() == RemoteKeyTranslator::kNoDeadline) return kPortNoByte;
  l.keysIn.Poll(MsOf(MonotonicNs()));
  return l.keysIn.HasKey() ? l.keysIn.NextKey() : kPortNoByte;
}

int UnixSerialPort::PortKeyDueMs(int port) const {
  if (port < 0 || port >= kPorts || !lines_[port].open) return -1;
  if (lines_[port].keysIn.HasKey()) return 0;  // the rest of a translated key
  // Bytes read ahead: a wait on the descriptor would not wake for them.
  if (lines_[port].rxPos < lines_[port].rxLen) return 0;
  const uint64_t due = lines_[port].keysIn.DueMs();
  if (due == RemoteKeyTranslator::kNoDeadline) return -1;
  const uint64_t now = MsOf(MonotonicNs());
  return due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 1u << 30));
}

int UnixSerialPort::PortEventFd(int port) const {
  if (port < 0 || port >= kPorts || !lines_[port].open || !lines_[port].watch) return -1;
  return lines_[port].watch->Fd();
}

int UnixSerialPort::PortCarrierDueMs(int port) const {
  if (port < 0 || port >= kPorts || !lines_[port].open) return -1;
  const Line& l = lines_[port];
  // Without modem lines a hang-up wakes the wait by itself; with modem-status
  // events a change of DCD does.
  if (!l.modemLines || l.lost || (l.watch && l.watch->Events())) return -1;
  const int64_t left = l.carrierLookMs + kCarrierLookMs - MonotonicMs();
  return left <= 0 ? 0 : static_cast<int>(left);
}

void UnixSerialPort::PortExpectReport(int port, bool on) {
  if (Line* l = OpenLine(port)) l->keysIn.PassRaw(on);
}

int UnixSerialPort::PortFlushReceive(int port) {
  Line* l = OpenLine(port);
  if (!l) return kPortNotOpen;
  l->quiet = false;
  // The discarded bytes still pass the telnet layer and the key translator, so both
  // stay in step with the stream: telnet commands among them are answered, and a
  // key or report cut by the flush does not leave its tail to act as keys.
  {
    const uint64_t nowMs = MsOf(MonotonicNs());
    for (; l->rxPos < l->rxLen; ++l->rxPos)
      if (const int key = Decode(*l, l->rxBlock[l->rxPos]); key >= 0)
        l->keysIn.Take(static_cast<uint8_t>(key), nowMs);
    l->keysIn.Drop();
  }
  uint8_t scratch[512];
  size_t drained = 0;
  while (!l->lost) {
    if (drained >= kDrainLimit) {
      // A flood: what is left on a tty goes unread.
      if (l->restoreInTty && !l->telnet) tcflush(l->in, TCIFLUSH);
      break;
    }
    const ssize_t r = read(l->in, scratch, sizeof scratch);
    if (r > 0) {
      drained += static_cast<size_t>(r);
      l->bytesIn += static_cast<uint64_t>(r);
      const uint64_t nowMs = MsOf(MonotonicNs());
      for (ssize_t i = 0; i < r; ++i)
        if (const int key = Decode(*l, scratch[i]); key >= 0)
          l->keysIn.Take(static_cast<uint8_t>(key), nowMs);
      l->keysIn.Drop();
      if (l->tx.size() >= SendAt(*l)) Flush(*l);
    } else if (r == 0) {
      l->lost = true;
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN && errno != EWOULDBLOCK) l->lost = true;
      break;
    }
  }
  l->utf8In = Utf8Decoder();
  l->keysIn.Drop();
  return 0;
}

int UnixSerialPort::Decode(Line& l, uint8_t byte) {
  // Telnet first, then UTF-8: the protocol's escapes wrap the caller's text.
  int key = byte;
  if (l.telnet) {
    key = l.telnetIn.Take(byte, l.tx);
    if (key < 0) return -1;
  }
  if (l.charset == CallerCharset::Utf8) key = l.utf8In.Take(static_cast<uint8_t>(key));
  return key;
}

void UnixSerialPort::PortNoteWait(int port, bool woke) {
  Line* l = OpenLine(port);
  if (!l || l->lost) return;
  // The wait reports a hang-up as input (HUP, RDHUP, end of file), so a wait that
  // timed out proves the line up as well as a read that found nothing: an idle
  // pass then costs the wait alone. One that woke may have seen a hang-up.
  l->quiet = !woke;
  l->aliveNs = woke ? -1 : MonotonicNs();
  // What the wait proved answers the next carrier query; DCD is read again.
  l->stateKnown = !woke && !l->modemLines;
}

std::string UnixSerialPort::PortLine(int port) const {
  if (port < 0 || port >= kPorts || !lines_[port].open) return "";
  return lines_[port].line;
}

int UnixSerialPort::PortWaitFd(int port) const {
  if (port < 0 || port >= kPorts || !lines_[port].open) return -1;
  return lines_[port].in;
}

std::unique_ptr<SerialPort> MakeUnixSerialPort(DiagnosticLog* log) {
  auto port = std::make_unique<UnixSerialPort>();
  port->SetDiagnosticLog(log);
  return port;
}

}  // namespace tovrix
