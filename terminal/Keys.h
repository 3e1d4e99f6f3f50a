// Keys from the caller and the local keyboard: the codes the program tells apart
// and the caller's key as the program takes it.
#pragma once

#include <cstdint>

#include "visit/Context.h"

namespace tovrix {

// Key codes the program tells apart, from either side.
constexpr uint8_t kKeyBs = 8;
constexpr uint8_t kKeyCr = 13;
constexpr uint8_t kKeyEsc = 27;
// The local keyboard's extended keys: the scan code that follows a 0.
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanEnd = 79;

// The byte itself when it is BS, CR, ESC or 32-122; otherwise 0.
uint8_t FilterRemoteKey(uint8_t byte);
// One accepted byte from the caller without waiting; false and 0 when none.
bool PollRemoteKey(Context& ctx, uint8_t& key);

}  // namespace tovrix
