#include "hostdata/MessageIndex.h"

#include <cerrno>

#include "hostdata/Catalogue.h"
#include "hostdata/SharedFiles.h"
#include "terminal/Output.h"

namespace tovrix {

namespace {
}  // namespace

std::string MessageIndexPath(const Context& ctx, unsigned conference) {
  return ctx.Host.HostDir() + "\\MINDEX." + ConfNumberText(conference);
}

uint16_t LowMsgAt(Context& ctx, uint8_t position) {
  const std::string path = MessageIndexPath(ctx, ConfAt(ctx, position));
  if (ProbeFileSize(ctx, path) <= 0) return 0;
  // Zeroed first: a one-byte file yields its byte as the low half and 0 as the high.
  uint8_t word[2] = {0, 0};
  ReadRecord(ctx, path, 0, 2, word);
  return static_cast<uint16_t>(word[0] | (word[1] << 8));
}

void LoadHighMsg(Context& ctx, uint8_t position) {
  const uint8_t c = ConfAt(ctx, position);
  if (c >= kConfCount) return;  // no slot to cache a value in
  uint16_t& high = ctx.Cat.HighMsg[c];
  if (high != kNotLoaded) return;

  const std::string path = MessageIndexPath(ctx, c);
  // An index file that was there at start-up and has gone since means a conference
  // without messages now; ending the visit over it would lose the caller's changes.
  if (ProbeFileSize(ctx, path) < 0) {
    high = 0;
    return;
  }

  const std::string shown = ShownFileName(path);
  ctx.S.CurrentFileName = shown;
  FileSystem& fs = ctx.files();
  const FileId id = OpenShared(ctx, path, kModeReadDenyWrite, false);
  uint32_t size = 0;
  const int sizeErr = fs.Size(id, size);
  if (sizeErr == EOVERFLOW) {
    // Grown past the largest file the program handles since it was found: its
    // last word is out of reach, so it counts as empty, as one that has gone does.
    fs.Close(id);
    high = 0;
    return;
  }
  if (sizeErr) FatalIoError(ctx, "size", shown, sizeErr);
  if (size == 0) {
    high = 0;
  } else {
    // The last word; a one-byte file holds only the low byte of one.
    const uint32_t want = size >= 2 ? 2 : 1;
    if (int err = fs.Seek(id, size - want)) FatalIoError(ctx, "seek", shown, err);
    uint8_t word[2] = {0, 0};
    size_t got = 0;
    if (int err = fs.Read(id, word, want, got)) FatalIoError(ctx, "read", shown, err);
    if (got < want) {
      fs.Close(id);
      FatalIoError(ctx, "read", shown, kShortReadError);
    }
    high = static_cast<uint16_t>(word[0] | (word[1] << 8));
  }
  if (int err = fs.Close(id)) FatalIoError(ctx, "close", shown, err);
}

}  // namespace tovrix
