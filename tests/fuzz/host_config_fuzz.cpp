// The host's configuration record as the program reads it at start-up and uses it
// through the whole visit: port settings, directories, conference tables.
//
// Input: one option byte, then the record.
//   bit 0 local visit; bits 1-3 user number (0-5, 6, 65535); bits 4-5 key script;
//   bit 6 the rest is the whole file (any length); otherwise it is a list of
//   patches on the sample board's record: offset (2 bytes, little endian, taken
//   modulo the record size), length (1 byte), that many bytes.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzVisit.h"
#include "tools/board/SampleBoard.h"

using namespace tovrix;
using namespace tovrix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  const bool local = opt & 1;
  static const uint16_t kUsers[] = {0, 1, 2, 3, 4, 5, 6, 65535};
  const uint16_t user = kUsers[(opt >> 1) & 7];
  const Side side = local ? Side::Local : Side::Caller;
  const std::vector<std::string> scripts = VisitScripts(side);
  const std::string& keys = scripts[((opt >> 4) & 3) % scripts.size()];

  const BoardBuilder board = MakeSampleBoard(kHostDir);
  std::string cfg;
  if (opt & 0x40) {
    cfg = in.Rest();
  } else {
    cfg = board.ConfigBytes();
    while (!in.AtEnd()) {
      size_t at = in.Byte();
      at |= static_cast<size_t>(in.Byte()) << 8;
      at %= cfg.size();
      const size_t len = in.Byte();
      for (size_t i = 0; i < len && !in.AtEnd(); ++i) cfg[(at + i) % cfg.size()] = static_cast<char>(in.Byte());
    }
  }

  FuzzWorld w;
  InstalledBoard installed = Install(w, board);
  Replace(w, installed, kCfgPath, cfg);
  w.ScheduleKeys(keys, !local);
  CheckExitCode(RunProgramWith(w, user, local));
  CheckFilesAfterVisit(w, installed, user);
  return 0;
}
