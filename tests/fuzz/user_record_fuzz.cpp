// The caller's record in USERS.DAT: read at start-up, its settings taken by the
// session, its access bits and last-read words made into the list and the rows,
// and merged with the visit's changes when it is written back on saving.
//
// Input: one option byte, then the front of the record (the rest of it stays as
// the sample board has it).
//   bit 0 local visit; bits 1-3 the record (0-5, taken modulo 6); bits 4-5 the
//   visit's changes and the save answer (none, so no question; Enter; N; first an
//   answer that asks again, then Y); bit 6 USERS.DAT ends right after the given
//   bytes; bit 7 the rows show the highest message numbers.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "browser/Commands.h"
#include "hostdata/Catalogue.h"
#include "browser/SaveQuestion.h"
#include "terminal/LineEditor.h"
#include "tests/fuzz/FuzzVisit.h"
#include "tools/board/SampleBoard.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

FuzzWorld& World() {
  return WorldOnce([] { return MakeSampleBoard(kHostDir); });
}

// What the browser's Space does on the first few listed conferences, and an
// edited last-read number on the first.
void ChangeMemberships(Context& ctx) {
  const uint8_t last = ctx.conferences.Last;
  if (last == kEmptyList) return;
  for (int p = 0; p <= last && p < 3; ++p) {
    if (!NotObligatoryAt(ctx, static_cast<uint8_t>(p))) continue;
    const uint8_t c = ConfAt(ctx, static_cast<uint8_t>(p));
    uint16_t& word = ctx.conferences.LastRead[c];
    const uint16_t stored = ctx.user.LastReadMsg(c);
    word = word != kNotMember ? kNotMember : stored == kNotMember ? 0 : stored;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  const bool local = opt & 1;
  const uint16_t user = static_cast<uint16_t>(((opt >> 1) & 7) % 6);
  const unsigned change = (opt >> 4) & 3;
  const std::string_view front = in.RestView().substr(0, UserRecord::kSize);

  FuzzWorld& w = World();
  FuzzRun run(w);
  // Built in the room the last run left: USERS.DAT is the largest file here.
  static std::string users;
  users.assign(*w.AtStart(kUsersPath));
  const size_t recordStart = static_cast<size_t>(user) * UserRecord::kSize;
  users.replace(recordStart, front.size(), front);
  if (opt & 0x40) users.resize(recordStart + front.size());
  w.Replace(kUsersPath, users);

  if (RunStartUp(w, user, local)) {
    BrowseCatalogue(w, opt & 0x80);
    static const char* const kAnswers[] = {"", "\r", "N\r", "x\rY\r"};
    Context& ctx = w.ctx;
    if (change != 0) {
      // An edit of the first conference's number, where the record's own word is
      // the bound, then the save question.
      w.ScheduleKeys(std::string("12\r") + kAnswers[change], !local);
    }
    CheckExitCode(w.Run([&] {
      if (change != 0) {
        Browser browser(ctx);
        browser.cursor.Current = 0;
        browser.cursor.CursorRow = 4;
        const uint8_t c = ConfAt(ctx, 0);
        if (ctx.conferences.Last != kEmptyList && c < kConfCount &&
            ctx.conferences.LastRead[c] != kNotMember)
          EditLastRead(browser);
        else
          ReadLine(ctx, 6);  // the same keys taken, so the answer comes next
        ChangeMemberships(ctx);
      }
      SaveChanges(ctx);
    }));
  }
  CheckFilesAfterVisit(w, user);
  return 0;
}
