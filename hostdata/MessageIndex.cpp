#include "hostdata/MessageIndex.h"

#include "hostdata/Catalogue.h"
#include "hostdata/SharedFiles.h"

namespace tovrix {

MessageIndexPaths::MessageIndexPaths(const Context& ctx)
    : path_(ctx.host.HostDir() + "\\MINDEX."), stem_(path_.size()) {}

const std::string& MessageIndexPaths::Of(unsigned conference) {
  path_.resize(stem_);
  AppendConfNumber(path_, conference);
  return path_;
}

std::string MessageIndexPath(const Context& ctx, unsigned conference) {
  return MessageIndexPaths(ctx).Of(conference);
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
  uint16_t& high = ctx.conferences.HighMsg[c];
  if (high != kNotLoaded) return;

  const std::string path = MessageIndexPath(ctx, c);
  // An index file that was there at start-up and has gone since means a conference
  // without messages now; ending the visit over it would lose the caller's changes.
  if (ProbeFileSize(ctx, path) < 0) {
    high = 0;
    return;
  }

  const std::string shown = ShownFileName(path);
  HostFile file = OpenShared(ctx, path, shown, kModeReadDenyWrite, IfMissing::Retry);
  uint32_t size = 0;
  if (!file.Size(size)) {
    // Grown past the largest file the program handles since it was found: its
    // last word is out of reach, so it counts as empty, as one that has gone does.
    high = 0;
    return;
  }
  if (size == 0) {
    high = 0;
  } else {
    // The last word; a one-byte file holds only the low byte of one.
    const uint32_t want = size >= 2 ? 2 : 1;
    file.Seek(size - want);
    uint8_t word[2] = {0, 0};
    if (file.Read(word, want) < want) {
      file = HostFile();  // closed before the report
      ctx.events().Fatal("read", shown, kShortReadError);
    }
    high = static_cast<uint16_t>(word[0] | (word[1] << 8));
  }
  file.Close();
}

}  // namespace tovrix
