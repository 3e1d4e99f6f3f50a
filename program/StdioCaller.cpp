#include "program/StdioCaller.h"

#include <cstdint>
#include <optional>

#include "platform/unix/UnixSerialPort.h"
#include "visit/HostRecords.h"

namespace tovrix {

namespace {

// The configured port, 0-3, read as start-up reads it; none when the file does not tell.
std::optional<int> ConfiguredPort(FileSystem& files, const std::string& cfgPath) {
  FileId id{};
  if (files.OpenText(cfgPath, id) != kDosOk) return std::nullopt;
  HostConfig host;
  constexpr size_t kThrough = 79;  // the port's word ends here
  size_t got = 0;
  const int err = files.Read(id, host.raw.data(), kThrough, got);
  files.Close(id);
  if (err != 0 || got < kThrough) return std::nullopt;
  const uint16_t port = host.ComPort();
  if (port < 1 || port > UnixSerialPort::kPorts) return std::nullopt;
  return port - 1;
}

bool IsStdio(int port, const EnvLookup& env) {
  return UnixSerialPort::PortSetting(port, env) == "stdio";
}

}  // namespace

bool CallerOnStandardIo(FileSystem& files, const std::vector<std::string>& args,
                        const EnvLookup& env) {
  if (args.size() != 2) return false;
  bool anyStdio = false;
  for (int port = 0; port < UnixSerialPort::kPorts; ++port)
    anyStdio = anyStdio || IsStdio(port, env);
  // Only a board with a port on stdio needs its file read here (start-up reads it anyway).
  if (!anyStdio) return false;
  const std::optional<int> port = ConfiguredPort(files, args[0]);
  return port ? IsStdio(*port, env) : true;
}

}  // namespace tovrix
