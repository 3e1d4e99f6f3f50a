#include "session/Startup.h"

#include <optional>
#include <string>
#include <vector>

#include "hostdata/SaveLockCheck.h"
#include "hostdata/SharedFiles.h"
#include "platform/Console.h"
#include "session/SessionRun.h"
#include "visit/Text.h"
#include "visit/Version.h"
#include "terminal/Ending.h"
#include "terminal/Output.h"

namespace tovrix {

namespace {

constexpr uint8_t kBrightBit = 0x08;
constexpr int kBufferSizeCode = 7;  // 2^(7+3) = 1024 bytes
constexpr size_t kPortBufferBytes = 1024;

// Start-up writes in the colour the screen had when the program started, in two
// intensities: the bright bit set or cleared.
void HighIntensity(Context& ctx) {
  ctx.console().SetForeground(static_cast<uint8_t>((ctx.console().Attr() & 0x0F) | kBrightBit));
}
void NormalIntensity(Context& ctx) {
  ctx.console().SetForeground(static_cast<uint8_t>(ctx.console().Attr() & 0x0F & ~kBrightBit));
}

[[noreturn]] void ArgumentError(Context& ctx, const std::string& message) {
  HighIntensity(ctx);
  LocalWriteLn(ctx, message);
  NormalIntensity(ctx);
  LocalWriteLn(ctx, "");
  ShowUsage(ctx, EndReason::Usage, message);
}

// The kit's speed code for a stored line speed; 65520 stands for 115200, which
// does not fit the 16-bit field.
std::optional<int> SpeedCode(uint16_t speed) {
  switch (speed) {
    case 300: return 0;
    case 600: return 1;
    case 1200: return 2;
    case 2400: return 3;
    case 4800: return 4;
    case 9600: return 5;
    case 19200: return 6;
    case 38400: return 7;
    case 57600: return 8;
    case 65520: return 9;
    default: return std::nullopt;
  }
}

// A refused user number, for the sysop: where USERS.DAT is on this machine and
// how many records it holds, beside why the number was refused.
void LogUsersFile(Context& ctx, const std::string& usersPath, const std::string& why) {
  const int32_t size = ProbeFileSize(ctx, usersPath);
  if (size < 0) {
    LogFileFailure(ctx, usersPath, why + "; the file is not found");
    return;
  }
  const std::string linuxPath = ctx.files().LinuxPathOf(usersPath);
  const int32_t records = size / UserRecord::kSize;
  const int32_t rest = size % UserRecord::kSize;
  std::string holds =
      records == 0   ? "no whole record"
      : records == 1 ? "1 record (0)"
                     : std::to_string(records) + " records (0-" + std::to_string(records - 1) + ")";
  if (rest > 0) holds += " and " + std::to_string(rest) + " bytes of one cut short";
  ctx.log().Event("file: " + usersPath +
                  (linuxPath.empty() || linuxPath == usersPath ? "" : " -> " + linuxPath) + ": " +
                  why + "; it holds " + holds);
}

}  // namespace

void OpenPort(Context& ctx) {
  LineState& line = ctx.line;
  SerialPort& port = ctx.port();
  const int index = line.PortIndex;
  line.ReceiveBuffer.assign(kPortBufferBytes, 0);
  line.TransmitBuffer.assign(kPortBufferBytes, 0);
  // Only the result of the open counts: a refused base, IRQ or buffer shows there.
  if (line.PortBase != 0) {
    port.PortSetBase(index, line.PortBase);
    port.PortSetIrq(index, line.PortIrq);
  }
  port.PortSetReceiveBuffer(index, line.ReceiveBuffer.data(), kBufferSizeCode);
  port.PortSetTransmitBuffer(index, line.TransmitBuffer.data(), kBufferSizeCode);
  // A caller who stops reading holds a send up to a minute: the sysop's screen is
  // current through it, as through every other wait.
  port.PortSetSendWaitHook(index, [&ctx] { ctx.console().Flush(); });
  port.PortSetLine(index, 0, 0, 3);
  // A speed the kit has no code for is refused like a port that does not open,
  // rather than going on with a closed port.
  const std::optional<int> code = SpeedCode(line.PortSpeed);
  const int result = code ? port.PortOpen(index, *code) : -1;

  const std::string speed = line.PortSpeed > 57600 ? "115200" : std::to_string(line.PortSpeed);
  if (result != 0) {
    // The port has logged why it did not open; a speed it was never tried at
    // is logged here.
    if (!code) {
      ctx.log().Event("port: COM" + std::to_string(index + 1) +
                      " not opened: no speed code for line speed " +
                      std::to_string(line.PortSpeed));
    }
    HighIntensity(ctx);
    const std::string text = "Could not open serial port! (Port:" + std::to_string(index + 1) +
                             " Ad:" + std::to_string(line.PortBase) +
                             " Irq:" + std::to_string(line.PortIrq) + " Speed:" + speed + ")";
    LocalWriteLn(ctx, text);
    LocalWriteLn(ctx, "");
    NormalIntensity(ctx);
    port.PortClose(index);
    ShowUsage(ctx, EndReason::PortFailure, text);
  }
  // The port has the break key now: a Ctrl-C no longer ends the program.
  ctx.keyboard().SetBreakEnabled(false);
  port.PortSetFifo(index, 0);
  ctx.log().Event("start: remote, COM" + std::to_string(index + 1) + " at " + speed + " bps on " +
                  port.PortLine(index));
}

std::string ProgramName(const std::string& programPath) {
  std::string name = programPath;
  const size_t sep = name.find_last_of("/\\");
  if (sep != std::string::npos) name = name.substr(sep + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

std::vector<std::string> UsageLines(const std::string& name) {
  return {
      "Syntax:",
      "  " + name + " <cfgfile> <user#> [LOCAL]",
      "",
      "Examples:",
      "  " + name + " C:\\BBS\\C1 0            -- Remote at node #1",
      "  " + name + " C:\\BBS\\C1 0 LOCAL      -- Local  at node #1",
      "",
  };
}

void ShowBanner(Context& ctx) {
  // The same at every start: joined once.
  static const std::string title = [] {
    const std::string rule(5, '\xC4');
    return rule + "> Tovrix v" + kVersion + " for VORN 10.X <" + rule;
  }();
  HighIntensity(ctx);
  LocalWriteLn(ctx, title);
  NormalIntensity(ctx);
  LocalWriteLn(ctx, "Conference browser and membership manager for VORN nodes");
  LocalWriteLn(ctx, "");
}

void ShowUsage(Context& ctx, EndReason why, const std::string& detail) {
  for (const std::string& line : UsageLines(ProgramName(ctx.programPath))) LocalWriteLn(ctx, line);
  EndProgram(ctx, why, 0, detail);
}

void RunProgram(Context& ctx) {
  LineState& line = ctx.line;
  const std::vector<std::string>& args = ctx.args;

  ShowBanner(ctx);
  if (args.size() < 2) ShowUsage(ctx, EndReason::Usage, "fewer than two arguments");
  line.PortBase = 0;
  line.PortIrq = 0;
  line.PortSpeed = 0;

  const int32_t cfgSize = ProbeFileSize(ctx, args[0]);
  if (cfgSize < HostConfig::kMinFileSize) {
    if (cfgSize < 0)
      LogFileFailure(ctx, args[0], "not found");
    else
      ctx.log().Event("file: " + args[0] + ": " + std::to_string(cfgSize) + " bytes, fewer than " +
                      std::to_string(HostConfig::kMinFileSize));
    ArgumentError(ctx, UpperNordic(args[0]) + " is an invalid VORN cfg file specification!");
  }
  // A file shorter than the record fills only its front; the fields in use lie
  // within the bytes that every accepted file holds.
  ReadRecord(ctx, args[0], 0, HostConfig::kSize, ctx.host.raw.data());

  const std::string usersPath = ctx.host.HostDir() + "\\USERS.DAT";
  const std::optional<int32_t> user = ParseNumberText(args[1]);
  if (!user || *user < 0 || *user > 65535) {
    LogUsersFile(ctx, usersPath, "user number \"" + args[1] + "\" is not one of 0-65535");
    ArgumentError(ctx, UpperNordic(args[1]) + " is an invalid user record!");
  }
  ctx.userNumber = static_cast<uint16_t>(*user);
  ctx.log().SetVisit(ctx.host.NodeNumber(), ctx.userNumber);

  if (args.size() == 2) {
    line.LocalMode = false;
    const uint16_t comPort = ctx.host.ComPort();
    if (comPort < 1 || comPort > 4) ArgumentError(ctx, " is an invalid comport, expected 1-4!");
    // Ports 1-4 are 0-3 to the kit.
    line.PortIndex = static_cast<uint8_t>(comPort - 1);
    if (comPort > 2) {
      line.PortBase = ctx.host.UartBase();
      line.PortIrq = ctx.host.UartIrq();
    }
    line.PortSpeed = ctx.host.LineSpeed();
  } else {
    if (UpperNordic(args[2]) != "LOCAL")
      ShowUsage(ctx, EndReason::Usage, "third argument \"" + args[2] + "\" is not LOCAL");
    line.LocalMode = true;
  }

  const int32_t got =
      ReadRecord(ctx, usersPath, ctx.userNumber, UserRecord::kSize, ctx.user.raw.data());
  if (got == -1 || got != static_cast<int32_t>(ctx.userNumber)) {
    LogUsersFile(ctx, usersPath,
                 "record " + std::to_string(ctx.userNumber) + " of " +
                     std::to_string(UserRecord::kSize) + " bytes is not there whole");
    ArgumentError(ctx, std::to_string(ctx.userNumber) + " is an invalid user record!");
  }

  NormalIntensity(ctx);
  LocalWriteLn(ctx, "Preparing browser for " + ctx.user.UserName() + " at node #" +
                        std::to_string(ctx.host.NodeNumber()) + " " +
                        (line.LocalMode ? "(local)." : "(remote)."));
  LocalWriteLn(ctx, "");

  if (line.LocalMode)
    ctx.log().Event("start: local");
  else
    OpenPort(ctx);
  CheckSaveLocks(ctx);
  RunSession(ctx);
}

}  // namespace tovrix
