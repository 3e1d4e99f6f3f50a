#include "terminal/Keys.h"

namespace tovrix {

uint8_t FilterRemoteKey(uint8_t byte) {
  if (byte == kKeyBs || byte == kKeyCr || byte == kKeyEsc) return byte;
  if (byte >= 32 && byte <= 122) return byte;
  return 0;
}

bool PollRemoteKey(Context& ctx, uint8_t& key) {
  // "Nothing waiting" is negative, whose low byte 255 the filter rejects.
  const int got = ctx.port().PortGet(ctx.line.PortIndex, 0);
  key = FilterRemoteKey(static_cast<uint8_t>(got & 0xFF));
  return key != 0;
}

}  // namespace tovrix
