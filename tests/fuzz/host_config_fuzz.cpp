// The host's configuration record as the program reads it at start-up and uses it
// afterwards: the checks of start-up (size, COM port, UART, speed, the user file's
// directory), the conference list built from its tables with rows and an
// information file, and the inactivity limit of the line editor.
//
// Input: one option byte, then the record.
//   bit 0 local visit; bits 1-3 user number (0-5, 6, 65535); bits 4-5 how long the
//   caller takes to answer a typed entry (0, 3, 10, 100 s); bit 7 the rows show
//   the highest message numbers;
//   bit 6 the rest is the whole file (any length); otherwise it is a list of
//   patches on the sample board's record: offset (2 bytes, little endian, taken
//   modulo the record size), length (1 byte), that many bytes.
#include <cstddef>
#include <cstdint>

#include "terminal/LineEditor.h"
#include "tests/fuzz/FuzzVisit.h"
#include "tools/board/SampleBoard.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

FuzzWorld& World() {
  return WorldOnce([] { return MakeSampleBoard(kHostDir); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  const bool local = opt & 1;
  static const uint16_t kUsers[] = {0, 1, 2, 3, 4, 5, 6, 65535};
  const uint16_t user = kUsers[(opt >> 1) & 7];
  static const unsigned kAnswerTenths[] = {0, 30, 100, 1000};
  const unsigned answerTenths = kAnswerTenths[(opt >> 4) & 3];

  FuzzWorld& w = World();
  FuzzRun run(w);
  // Changed in place; the next run starts from the snapshot again.
  std::string& cfg = w.files.Find(kCfgPath)->bytes;
  if (opt & 0x40) {
    cfg = in.Rest();
  } else {
    while (!in.AtEnd()) {
      size_t at = in.Byte();
      at |= static_cast<size_t>(in.Byte()) << 8;
      at %= cfg.size();
      const size_t len = in.Byte();
      for (size_t i = 0; i < len && !in.AtEnd(); ++i)
        cfg[(at + i) % cfg.size()] = static_cast<char>(in.Byte());
    }
  }

  if (RunStartUp(w, user, local)) {
    BrowseCatalogue(w, opt & 0x80);
    // The inactivity limit, on an entry answered after a while (or never).
    w.ScheduleKeys(DelayKeys(answerTenths) + "\r", !local);
    CheckExitCode(w.Run([&] { ReadLine(w.ctx, 2); }));
  }
  CheckFilesAfterVisit(w, user);
  return 0;
}
