#include "session/Startup.h"

#include <optional>
#include <string>
#include <vector>

#include "hostdata/SharedFiles.h"
#include "platform/Console.h"
#include "session/SessionRun.h"
#include "session/Text.h"
#include "session/Version.h"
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

void OpenPort(Context& ctx) {
  Session& s = ctx.S;
  SerialPort& port = ctx.port();
  s.PortIndex = static_cast<uint8_t>(s.PortIndex - 1);
  s.ReceiveBuffer.assign(kPortBufferBytes, 0);
  s.TransmitBuffer.assign(kPortBufferBytes, 0);
  if (s.PortBase != 0) {
    s.PortResult = static_cast<int16_t>(port.PortSetBase(s.PortIndex, s.PortBase));
    s.PortResult = static_cast<int16_t>(port.PortSetIrq(s.PortIndex, s.PortIrq));
  }
  s.PortResult = static_cast<int16_t>(
      port.PortSetReceiveBuffer(s.PortIndex, s.ReceiveBuffer.data(), kBufferSizeCode));
  s.PortResult = static_cast<int16_t>(
      port.PortSetTransmitBuffer(s.PortIndex, s.TransmitBuffer.data(), kBufferSizeCode));
  s.PortResult = static_cast<int16_t>(port.PortSetLine(s.PortIndex, 0, 0, 3));
  // A speed the kit has no code for is refused like a port that does not open,
  // rather than going on with a closed port.
  const std::optional<int> code = SpeedCode(s.PortSpeed);
  if (code)
    s.PortResult = static_cast<int16_t>(port.PortOpen(s.PortIndex, *code));
  else
    s.PortResult = -1;

  const std::string speed = s.PortSpeed > 57600 ? "115200" : std::to_string(s.PortSpeed);
  if (s.PortResult != 0) {
    // The port has logged why it did not open; a speed it was never tried at
    // is logged here.
    if (!code) {
      ctx.log().Event("port: COM" + std::to_string(s.PortIndex + 1) +
                      " not opened: no speed code for line speed " + std::to_string(s.PortSpeed));
    }
    HighIntensity(ctx);
    const std::string line = "Could not open serial port! (Port:" + std::to_string(s.PortIndex + 1) +
                             " Ad:" + std::to_string(s.PortBase) + " Irq:" +
                             std::to_string(s.PortIrq) + " Speed:" + speed + ")";
    LocalWriteLn(ctx, line);
    LocalWriteLn(ctx, "");
    NormalIntensity(ctx);
    port.PortClose(s.PortIndex);
    ShowUsage(ctx, EndReason::PortFailure, line);
  }
  // The port has the break key now: a Ctrl-C no longer ends the program.
  ctx.keyboard().SetBreakEnabled(false);
  s.PortResult = static_cast<int16_t>(port.PortSetFifo(s.PortIndex, 0));
  ctx.log().Event("start: remote, COM" + std::to_string(s.PortIndex + 1) + " at " + speed +
                  " bps on " + port.PortLine(s.PortIndex));
}

}  // namespace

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
  const std::string rule(5, '\xC4');
  HighIntensity(ctx);
  LocalWriteLn(ctx, rule + "> Tovrix v" + kVersion + " for VORN 10.X <" + rule);
  NormalIntensity(ctx);
  LocalWriteLn(ctx, "Conference browser and membership manager for VORN nodes");
  LocalWriteLn(ctx, "");
}

void ShowUsage(Context& ctx, EndReason why, const std::string& detail) {
  for (const std::string& line : UsageLines(ProgramName(ctx.programPath))) LocalWriteLn(ctx, line);
  EndProgram(ctx, why, 0, detail);
}

void RunProgram(Context& ctx) {
  Session& s = ctx.S;
  const std::vector<std::string>& args = ctx.args;

  ShowBanner(ctx);
  if (args.size() < 2) ShowUsage(ctx, EndReason::Usage, "fewer than two arguments");
  s.PortBase = 0;
  s.PortIrq = 0;
  s.PortSpeed = 0;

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
  ReadRecord(ctx, args[0], 0, HostConfig::kSize, ctx.Host.raw.data());

  const std::optional<int32_t> user = ParseNumberText(args[1]);
  if (!user || *user < 0 || *user > 65535)
    ArgumentError(ctx, UpperNordic(args[1]) + " is an invalid user record!");
  s.UserNumber = static_cast<uint16_t>(*user);
  ctx.log().SetVisit(ctx.Host.NodeNumber(), s.UserNumber);

  if (args.size() == 2) {
    s.LocalMode = false;
    const uint16_t comPort = ctx.Host.ComPort();
    if (comPort < 1 || comPort > 4) ArgumentError(ctx, " is an invalid comport, expected 1-4!");
    s.PortIndex = static_cast<uint8_t>(comPort);
    if (comPort > 2) {
      s.PortBase = ctx.Host.UartBase();
      s.PortIrq = ctx.Host.UartIrq();
    }
    s.PortSpeed = ctx.Host.LineSpeed();
  } else {
    if (UpperNordic(args[2]) != "LOCAL")
      ShowUsage(ctx, EndReason::Usage, "third argument \"" + args[2] + "\" is not LOCAL");
    s.LocalMode = true;
  }

  const int32_t got = ReadRecord(ctx, ctx.Host.HostDir() + "\\USERS.DAT", s.UserNumber,
                                 UserRecord::kSize, ctx.User.raw.data());
  if (got == -1 || got != static_cast<int32_t>(s.UserNumber)) {
    ctx.log().Event("file: " + ctx.S.CurrentFileName + ": record " + std::to_string(s.UserNumber) +
                    " of " + std::to_string(UserRecord::kSize) + " bytes is not there whole");
    ArgumentError(ctx, std::to_string(s.UserNumber) + " is an invalid user record!");
  }

  NormalIntensity(ctx);
  LocalWriteLn(ctx, "Preparing browser for " + ctx.User.UserName() + " at node #" +
                        std::to_string(ctx.Host.NodeNumber()) + " " +
                        (s.LocalMode ? "(local)." : "(remote)."));
  LocalWriteLn(ctx, "");

  if (s.LocalMode)
    ctx.log().Event("start: local");
  else
    OpenPort(ctx);
  RunSession(ctx);
}

}  // namespace tovrix
