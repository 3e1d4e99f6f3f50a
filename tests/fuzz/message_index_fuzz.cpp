// Message index files: the lowest and highest message numbers read from them, and
// a visit that shows and edits against those numbers.
//
// Input: one option byte, three index files (each a block: 2-byte length, then the
// bytes), then the key stream.
//   bit 0 local visit; bits 1-3 index file i is missing when set (it is then not
//   listed); bits 4-6 the caller is not a member of conference i; bit 7 the caller
//   has no colour.
#include <cstddef>
#include <cstdint>

#include "hostdata/Catalogue.h"
#include "hostdata/MessageIndex.h"
#include "session/SessionRun.h"
#include "tests/fuzz/FuzzVisit.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

constexpr uint8_t kNumbers[3] = {3, 76, 225};

uint16_t Word(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  std::string index[3];
  for (auto& f : index) f = in.Block(4096);
  const std::string keys = in.Rest();
  const bool local = opt & 1;

  BoardBuilder board;
  board.host.SetHostDir(kHostDir);
  board.host.SetInactivityTimeout(60);
  UserRecord& user = board.AddUser("Index Tester");
  user.SetScreenLength(24);
  user.SetAnsiColour(opt & 0x80 ? 0 : 1);
  const char* const names[3] = {"Low numbers", "Past the split", "The very last"};
  for (int i = 0; i < 3; ++i) {
    board.AddConference(kNumbers[i], names[i], i == 1 ? FlagObligatory : 0, nullptr);
    const bool member = !(opt & (0x10 << i));
    user.SetAccess(kNumbers[i], AccessOpen | AccessWrite);
    user.SetLastReadMsg(kNumbers[i], member ? static_cast<uint16_t>(i * 100) : kNotMember);
  }
  board.host.SetLastConference(225);

  FuzzWorld w;
  InstalledBoard installed = Install(w, board);
  for (int i = 0; i < 3; ++i) {
    const std::string path = std::string(kHostDir) + "\\MINDEX." + ConfNumberText(kNumbers[i]);
    if (opt & (2 << i))
      Replace(w, installed, path, std::nullopt);
    else
      Replace(w, installed, path, index[i]);
  }

  Context& ctx = w.ctx;
  ctx.host = board.host;
  ctx.user = board.users[0];
  ctx.userNumber = 0;
  ctx.line.LocalMode = local;
  if (!local) {
    w.port.isOpen = true;
    w.keyboard.breakEnabled = false;
  }

  // The numbers as read, against the files' bytes.
  BuildConfList(ctx);
  LoadWorkingArrays(ctx);
  for (uint8_t p = 0; ctx.conferences.Last != kEmptyList && p <= ctx.conferences.Last; ++p) {
    const uint8_t c = ConfAt(ctx, p);
    int i = 0;
    while (i < 3 && kNumbers[i] != c) ++i;
    if (i == 3) Fault("a conference listed that the host does not have");
    if (opt & (2 << i)) Fault("a conference listed without its index file");
    const std::string& b = index[i];
    const uint16_t low = b.empty() ? 0 : b.size() == 1 ? static_cast<uint8_t>(b[0]) : Word(b, 0);
    const uint16_t high =
        b.empty() ? 0 : b.size() == 1 ? static_cast<uint8_t>(b[0]) : Word(b, b.size() - 2);
    bool ended = false;
    w.Run([&] {
      if (LowMsgAt(ctx, p) != low) Fault("lowest message number misread");
      LoadHighMsg(ctx, p);
      if (ctx.conferences.HighMsg[c] != high) Fault("highest message number misread");
      ended = true;
    });
    if (!ended) Fault("reading an index file ended the program");
  }
  if (w.files.OpenHandles() != 0) Fault("an index file was left open");

  w.ScheduleKeys(keys, !local);
  WatchBrowser(w);
  CheckExitCode(w.Run([&] { RunSession(ctx); }));
  CheckFilesAfterVisit(w, installed, 0);
  return 0;
}
