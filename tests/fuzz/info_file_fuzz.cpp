// Conference information files: the search for the best variant, the line reader
// and the pager on both screens, with the Enter waits driven by the key stream.
// Once the keys are spent every wait gets its Enter at once, so the rest of the
// file is paged without idle frames. The waits show the still prompt
// (ENTER_SCROLL=0): a page then costs its lines, not a marquee frame per key; the
// frames are the TX.CFG and visit targets' part.
//
// Input: one option byte, the file (a block: 2-byte length, then the bytes), then
// the key stream (its delays add up to at most a second).
//   bit 0 local; bits 1-3 page length (0, 1, 2, 3, 5, 24, 25, 43); bit 4 colour;
//   bit 5 the file lies in the other directory; bits 6-7 its extension (none; the
//   letter E; GR and E; no letter for the caller and GR or none).
#include <cstddef>
#include <cstdint>
#include <string>

#include "hostdata/InfoFiles.h"
#include "browser/InfoPager.h"
#include "tests/fuzz/FuzzVisit.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

// Keys that come later than this keep the pager spinning its frames; a second of
// them reaches every order of keys and frames.
constexpr uint64_t kMaxKeyDelayMs = 1000;

// A world per place the file may lie in, with the file there from the start, so
// that a run only puts its bytes in it.
FuzzWorld& World(unsigned place, const std::string& path) {
  static FuzzWorld* worlds[16] = {};
  return WorldIn(
      worlds[place], [] { return BoardBuilder(); },
      [&path](FuzzWorld& w) { w.files.Put(path, ""); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t opt = in.Byte();
  const std::string file = in.Block(65535);
  const std::string keys = in.Rest();
  const bool local = opt & 1;
  static const uint8_t kPageLengths[] = {0, 1, 2, 3, 5, 24, 25, 43};
  const bool colour = opt & 0x10;

  // Only extensions the search tries with these settings are used, so the file
  // must always be found.
  std::string ext;
  bool noVariant = false;
  switch (opt >> 6) {
    case 1: ext = ".E"; break;
    case 2: ext = colour ? ".GRE" : ".E"; break;
    case 3:
      // No variant letter (a blank): colour alone, or nothing.
      noVariant = true;
      ext = colour ? ".GR" : "";
      break;
    default: break;
  }
  const std::string dir = opt & 0x20 ? "C:\\B\\ALTINFO\\" : "C:\\B\\INFO\\";
  const std::string path = dir + "BL7C0" + ext;

  // The bits that choose the path: its directory, the extension case and colour.
  FuzzWorld& w = World(((opt >> 5) & 7) | (colour ? 8u : 0u), path);
  FuzzRun run(w);
  Context& ctx = w.ctx;
  ctx.host.SetHostDir(kHostDir);
  ctx.host.SetInfoDir("C:\\B\\INFO");
  ctx.host.SetAltInfoDir("C:\\B\\ALTINFO");
  ctx.user.SetVariantLetter('E');
  ctx.line.LocalMode = local;
  if (!local) {
    w.port.isOpen = true;
    w.keyboard.breakEnabled = false;
  }
  ctx.display.AnsiOn = colour;
  ctx.display.AnsiConfirmed = true;
  ctx.display.DetailLevel = colour ? 2 : 1;
  ctx.display.PageLength = kPageLengths[(opt >> 1) & 7];
  ctx.colours.EnterScroll = 0;

  if (noVariant) ctx.user.SetVariantLetter(' ');
  w.files.Put(path, file);

  w.ScheduleKeys(keys, !local, kMaxKeyDelayMs);
  w.enterWhenSpent = true;
  bool shown = false;
  bool returned = false;
  CheckExitCode(w.Run([&] {
    shown = ShowInfoFile(ctx, "BL7C0");
    returned = true;
  }));
  if (returned && !shown) Fault("an information file that is there was not found");
  if (w.files.OpenHandles() != 0 && returned) Fault("the information file was left open");
  CheckFilesAfterVisit(w, 0);
  return 0;
}
