// The serial kit's operations on a Linux descriptor: a serial tty, the slave side
// of a pseudo-terminal, an inherited descriptor (fd:N) or our own stdin/stdout.
// On a socket the line speaks telnet (TOVRIX_TELNET) and a TCP caller is watched
// with keepalive, and a caller on a UTF-8 terminal gets and sends UTF-8
// (TOVRIX_CALLER_CHARSET). The caller's keys then pass the key translator, so
// today's terminals' keys arrive in the forms the browser knows. A line lent by
// tovrix-line (line:SOCKET) is borrowed with its telnet state and given back at
// close.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DosPath.h"
#include "platform/Platform.h"
#include "platform/line/ByteBuffer.h"
#include "platform/line/CallerCharset.h"
#include "platform/unix/ModemWatch.h"
#include "platform/unix/SocketKeepAlive.h"
#include "platform/line/RemoteKeyTranslator.h"
#include "platform/line/TelnetFilter.h"

namespace tovrix {

class UnixSerialPort : public SerialPort {
 public:
  static constexpr size_t kTransmitBufferSize = 1024;
  static constexpr int kPorts = 4;
  // Reads a tty's modem lines as TIOCMGET does: 0 and the TIOCM_* bits, or -1
  // when the device reports none.
  using ModemLineSource = std::function<int(int fd, int& bits)>;

  // env looks up TOVRIX_COM1..4, TOVRIX_TELNET and TOVRIX_CALLER_CHARSET
  // (std::getenv when empty); sysTtyDir and devDir are where a base address is
  // looked up and where its device lives.
  explicit UnixSerialPort(EnvLookup env = {}, std::string sysTtyDir = "/sys/class/tty",
                          std::string devDir = "/dev");
  ~UnixSerialPort() override;

  int PortSetBase(int port, uint16_t base) override;
  int PortSetIrq(int port, int irq) override;
  int PortSetReceiveBuffer(int port, uint8_t* buffer, int sizeCode) override;
  int PortSetTransmitBuffer(int port, uint8_t* buffer, int sizeCode) override;
  int PortSetLine(int port, int parity, int stopBits, int wordLength) override;
  int PortOpen(int port, int speedCode) override;
  int PortSetFifo(int port, int trigger) override;
  int PortClose(int port) override;
  int PortCarrier(int port) override;
  int PortClearToSend(int port) override;
  int PortPut(int port, uint8_t byte) override;
  int PortGet(int port, int ticks) override;
  int PortFlushReceive(int port) override;
  void PortFlushTransmit(int port) override;
  int PortWaitFd(int port) const override;
  void PortSetSendWaitHook(int port, std::function<void()> hook) override;
  void PortNoteWait(int port, bool woke) override;
  std::string PortLine(int port) const override;
  void PortExpectReport(int port, bool on) override;
  int PortKeyDueMs(int port) const override;
  int PortEventFd(int port) const override;
  int PortCarrierDueMs(int port) const override;

  // What port would open: "stdio", "fd:N" or a device path; empty when nothing
  // answers at the configured base address.
  std::string DeviceFor(int port) const;
  // The setting that names port's line (TOVRIX_COMn), empty when unset: what
  // DeviceFor answers before it looks at the base address.
  static std::string PortSetting(int port, const EnvLookup& env);

  // Where DCD and CTS are read from (ioctl TIOCMGET unless replaced); set before
  // PortOpen.
  void SetModemLineSource(ModemLineSource source);
  // What waits for a change of them (ioctl TIOCMIWAIT unless replaced); set before
  // PortOpen.
  void SetModemEventSource(ModemWatch::EventWait source) { modemEvents_ = std::move(source); }
  // A line whose carrier nothing can wake a wait for is looked at this often.
  static constexpr int kCarrierLookMs = 250;

  // Where PortOpen says why a port did not open, and which setting it rejected.
  void SetDiagnosticLog(DiagnosticLog* log) { log_ = log ? log : &noLog_; }

  // Full blocks gathered into one write at most this much at a time.
  static constexpr size_t kGatherLimit = 16 * 1024;

  // write() system calls made so far, on every port.
  uint64_t WriteCalls() const { return writeCalls_; }

 private:
  struct Line {
    uint16_t base = 0;
    int irq = -1;
    // The program's buffers, handed over before the open: received bytes are read
    // ahead into the one, output is collected in the other.
    uint8_t* rxBlock = nullptr;
    size_t rxCapacity = 0;
    uint8_t* txBlock = nullptr;
    size_t txCapacity = 0;
    std::function<void()> sendWait;  // before a send waits for the line

    bool open = false;
    int in = -1, out = -1;
    bool owned = false;  // we opened it, so we close it
    // Lent by tovrix-line: the descriptors were passed to us (closed at the end,
    // their flags and modes put back first), and the connection gives them back.
    bool lent = false;
    int loan = -1;
    uint64_t bytesOut = 0, bytesIn = 0;  // on the line, for the lender's log
    std::string lentFrom;                // what the lender says the line is
    bool modemLines = false;             // a tty that reports DCD and CTS
    std::unique_ptr<ModemWatch> watch;   // its changes, as events
    int64_t carrierLookMs = 0;           // when DCD was last read
    bool outIsSocket = false;
    bool telnet = false;
    CallerCharset charset = CallerCharset::CodePage;
    TelnetFilter telnetIn;
    Utf8Decoder utf8In;
    RemoteKeyTranslator keysIn;
    bool lost = false;  // the peer hung up
    // Settings found at open, put back at close.
    bool restoreInTty = false, restoreOutTty = false;
    termios inTty{}, outTty{};
    int inFlags = -1, outFlags = -1;  // file status flags of descriptors not ours
    KeepAliveSettings inKeepAlive, outKeepAlive;
    ByteBuffer tx;
    size_t rxPos = 0, rxLen = 0;  // bytes of rxBlock read from the line, not yet decoded
    int64_t ctsCheckedNs = 0;
    bool ctsOn = true;
    int64_t aliveNs = -1;  // when a read last found the line up (nothing or a byte)
    // The carrier query answers from the last look at the line (a read, a wait, a
    // full block): false sends the next query to look for itself.
    bool stateKnown = false;
    bool dcd = true;  // DCD as last read, on a line with modem lines
    // Full blocks that wait to go out in one write with the rest, while the line
    // takes them at once.
    std::vector<uint8_t> gathered;
    bool quiet = false;  // a wait on `in` just timed out: the next PortGet(0) need not read
    std::string line;    // what it is, for the log
  };

  Line* OpenLine(int port);
  // Reads the carrier now: DCD, or whether a line without modem lines hung up.
  void LookAtLine(Line& line);
  // The last look no longer answers for a line with modem lines: a change was
  // announced, or one without announcements is due for a look.
  bool CarrierDue(const Line& line) const;
  // A loss has been seen: nothing more goes out.
  static bool Dropped(const Line& line) { return line.lost || (line.modemLines && !line.dcd); }
  // The transmit block is full: the line is looked at, and the block either joins
  // the ones gathered or goes out with them.
  void BlockFull(Line& line);
  // Sends what is gathered and the block in one write where the line takes it.
  void WriteOut(Line& line, const uint8_t* bytes, size_t n);
  static void KeepSetUp(const Line& from, Line& to);
  void Flush(Line& line);
  // Asks the caller's client for character mode (and what options add) and
  // waits for its answers (TelnetOpening.cpp).
  void OpenTelnet(Line& line, TelnetOptions options = {});
  void Shut(Line& line);
  // Borrows the line lent at the socket path into fresh (LentLine.cpp). False
  // with the reason, whether the lender refused or something failed.
  bool Borrow(const std::string& path, Line& fresh, std::string& why);
  // Hands a lent line back with its telnet state and closes the loan.
  void GiveBack(Line& line);
  bool HungUp(const Line& line) const;
  int Decode(Line& line, uint8_t byte);
  int HeldKeyDue(Line& line);
  // The next byte the caller sent: 1 and the byte, 0 at end of file, -1 with errno
  // when none is there (EAGAIN) or the read failed. Reads ahead into the block.
  int NextByte(Line& line, uint8_t& byte);
  // The output goes out once this much is collected; a byte put may add a few
  // more (a UTF-8 glyph, a doubled 0xFF, a telnet answer) before it does.
  static size_t SendAt(const Line& line);
  static termios ModesToRestore(const Line& line, termios found);
  // Logs why port did not open on device, and answers PortOpen's failure.
  int Refuse(int port, const std::string& device, const std::string& why);

  EnvLookup env_;
  std::string sysTtyDir_, devDir_;
  ModemLineSource modemLines_;
  ModemWatch::EventWait modemEvents_;
  Utf8Encoder utf8Out_;
  Line lines_[kPorts];
  uint64_t writeCalls_ = 0;
  NoDiagnosticLog noLog_;
  DiagnosticLog* log_ = &noLog_;
};

}  // namespace tovrix
