// The caller's record in USERS.DAT: read at start-up, shown through the whole
// visit, and written back on saving.
//
// Input: one option byte, then the front of the record (the rest of it stays as
// the sample board has it).
//   bit 0 local visit; bits 1-3 the record (0-5, taken modulo 6); bits 4-5 key
//   script; bit 6 USERS.DAT ends right after the given bytes.
#include <algorithm>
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
  const uint16_t user = static_cast<uint16_t>(((opt >> 1) & 7) % 6);
  const Side side = local ? Side::Local : Side::Caller;
  const std::vector<std::string> scripts = VisitScripts(side);
  const std::string& keys = scripts[((opt >> 4) & 3) % scripts.size()];
  std::string front = in.Rest();
  if (front.size() > UserRecord::kSize) front.resize(UserRecord::kSize);

  BoardBuilder board = MakeSampleBoard(kHostDir);
  UserRecord& record = board.users[user];
  std::copy(front.begin(), front.end(), record.raw.begin());
  std::string users = board.UsersDat();
  if (opt & 0x40) users.resize(static_cast<size_t>(user) * UserRecord::kSize + front.size());

  FuzzWorld w;
  InstalledBoard installed = Install(w, board);
  Replace(w, installed, kUsersPath, users);
  w.ScheduleKeys(keys, !local);
  CheckExitCode(RunProgramWith(w, user, local));
  CheckFilesAfterVisit(w, installed, user);
  return 0;
}
