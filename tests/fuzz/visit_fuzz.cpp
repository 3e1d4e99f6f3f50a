// A whole visit on the sample board driven by an arbitrary key stream: start-up,
// the ANSI probe, the browser and every command, the save.
//
// Input: three option bytes, then the key stream.
//   byte 0: bit 0 local visit; bits 1-3 user number (0-5; 6 = one past the last
//           record, 7 = 65535); bits 4-5 inactivity limit; bits 6-7 board variant.
//   byte 1: bits 0-1 line speed; bit 2 COM3 with a UART base; bits 3-4 TX.CFG;
//           bit 5 USERS.DAT held by another node for a while; bit 6 a full disk;
//           bit 7 keys start on the other side (local keyboard for a caller).
//   byte 2: another node holds a file from some time on: bits 0-1 which (none,
//           USERS.DAT, the index file of the first or of the second listed
//           conference); bits 2-3 for how long (3 s, 15 s, 80 s, for ever); bits 4-5 from
//           when (start, 3 s, 10 s, 30 s); bit 6 every read fails from 20 s on.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/FuzzVisit.h"
#include "tools/board/SampleBoard.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

BoardBuilder MakeBoard(uint8_t variant) {
  BoardBuilder board = MakeSampleBoard(kHostDir);
  switch (variant) {
    case 1:
      // One conference only.
      board.host.SetLastConference(0);
      break;
    case 2:
      // Nothing the caller may see: every index file gone.
      for (auto it = board.files.begin(); it != board.files.end();) {
        if (it->first.rfind("MINDEX.", 0) == 0)
          it = board.files.erase(it);
        else
          ++it;
      }
      break;
    case 3:
      // Every conference number in use, the display order over all 226 entries.
      for (int k = 0; k < kConfCount; ++k)
        board.host.SetConfOrder(k, static_cast<uint8_t>(225 - k));
      board.host.SetLastConference(225);
      for (int k = 0; k < kConfCount; ++k) {
        if (board.host.ConfNameView(k).empty())
          board.host.SetConfName(k, "Extra " + std::to_string(k));
        if (k % 3 == 0)
          board.SetMessages(static_cast<uint8_t>(k), {1, static_cast<uint16_t>(k * 3 + 1)});
      }
      for (auto& u : board.users)
        for (int k = 0; k < kConfCount; ++k)
          u.SetAccess(k, static_cast<uint8_t>(u.Access(k) | AccessOpen));
      break;
    default: break;
  }
  return board;
}

// The copy of the host's record a run patches, kept off the stack: the sanitizer
// would poison and unpoison 20 KB of it on every run.
HostConfig& Scratch() {
  static HostConfig host;
  return host;
}

// One world per board variant, with and without TX.CFG.
FuzzWorld& World(uint8_t variant, bool withoutTxCfg) {
  static FuzzWorld* worlds[4][2] = {};
  return WorldIn(
      worlds[variant][withoutTxCfg], [variant] { return MakeBoard(variant); },
      [withoutTxCfg](FuzzWorld& w) {
        if (withoutTxCfg) w.files.Remove(kTxCfgPath);
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt0 = in.Byte();
  const uint8_t opt1 = in.Byte();
  const uint8_t opt2 = in.Byte();
  const std::string keys = in.Rest();

  const bool local = opt0 & 1;
  static const uint16_t kUsers[] = {0, 1, 2, 3, 4, 5, 6, 65535};
  const uint16_t user = kUsers[(opt0 >> 1) & 7];
  static const uint16_t kLimits[] = {300, 0, 3, 100};
  static const uint16_t kSpeeds[] = {38400, 65520, 300, 1234};

  const int txCfg = (opt1 >> 3) & 3;
  FuzzWorld& w = World(static_cast<uint8_t>(opt0 >> 6), txCfg == 1);
  FuzzRun run(w);
  // The host's settings of this run, written into its record in place.
  FakeFileSystem::File* cfg = w.files.Find(kCfgPath);
  HostConfig& host = Scratch();
  std::memcpy(host.raw.data(), cfg->bytes.data(), HostConfig::kSize);
  host.SetInactivityTimeout(kLimits[(opt0 >> 4) & 3]);
  host.SetLineSpeed(kSpeeds[opt1 & 3]);
  if (opt1 & 4) {
    host.SetComPort(3);
    host.SetUartBase(0x3E8);
    host.SetUartIrq(4);
  }
  std::memcpy(cfg->bytes.data(), host.raw.data(), HostConfig::kSize);

  switch (txCfg) {
    case 1: break;  // none: the world has none
    case 2:
      w.files.Put(kTxCfgPath, "CURSOR=0\r\nENTER_FLASH=0\r\nENTER_SCROLL=0\r\nERROR_FADING=0\r\n");
      break;
    case 3: w.files.Put(kTxCfgPath, "MEMBER=$F\nMARKED=16\r\r\n=\x1a junk"); break;
    default: break;
  }
  if (opt1 & 0x20) w.files.HoldFor(kUsersPath, 12 * 1000);
  static const char* const kHeld[] = {nullptr, kUsersPath, "C:\\B\\MINDEX.00", "C:\\B\\MINDEX.12"};
  if (const char* held = kHeld[opt2 & 3]) {
    static const uint64_t kHoldMs[] = {3000, 15000, 80000, 0};
    static const uint64_t kFromMs[] = {0, 3000, 10000, 30000};
    const uint64_t holdMs = kHoldMs[(opt2 >> 2) & 3];
    const std::string path = held;
    w.At(w.clock.nowMs + kFromMs[(opt2 >> 4) & 3], [&w, path, holdMs] {
      // A node holds only a file that is there (holding one that is not would make it).
      if (!w.files.Exists(path)) return;
      if (holdMs == 0)
        w.files.HoldForever(path);
      else
        w.files.HoldFor(path, holdMs);
    });
  }
  if (opt2 & 0x40) w.At(w.clock.nowMs + 20000, [&w] { w.files.readErrno = 5; });
  if (opt1 & 0x40) w.files.diskRoom = 0;

  w.ScheduleKeys(keys, !local && !(opt1 & 0x80));
  const std::optional<int> code = RunProgramWith(w, user, local);
  CheckExitCode(code);
  CheckFilesAfterVisit(w, user);
  return 0;
}
