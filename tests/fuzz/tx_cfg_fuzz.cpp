// TX.CFG beside the program: read at the start of the session; its colours and
// switches are used on every screen.
//
// Input: one option byte, then the file.
//   bit 0 local visit; bits 1-2 key script; bit 3 the caller has no colour.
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
  const Side side = local ? Side::Local : Side::Caller;
  const std::vector<std::string> scripts = VisitScripts(side);
  const std::string& keys = scripts[((opt >> 1) & 3) % scripts.size()];

  BoardBuilder board = MakeSampleBoard(kHostDir);
  const uint16_t user = 1;
  if (opt & 8) board.users[user].SetAnsiColour(0);

  FuzzWorld w;
  InstalledBoard installed = Install(w, board);
  Replace(w, installed, std::string(kHostDir) + "\\TX.CFG", in.Rest());
  w.ScheduleKeys(keys, !local);
  CheckExitCode(RunProgramWith(w, user, local));
  CheckFilesAfterVisit(w, installed, user);

  const ColourSettings& c = w.ctx.colours;
  for (uint8_t v : {c.Cursor, c.Member, c.NonMember, c.Marked, c.CursorMember,
                    c.CursorNonMember, c.EnterFlash, c.EnterScroll, c.ErrorFading,
                    c.ErrorColor})
    if (v > 15) Fault("a colour setting above 15");
  return 0;
}
