// The lowest and highest message numbers from a conference's index file.
#pragma once

#include <cstdint>
#include <string>

#include "visit/Context.h"

namespace tovrix {

std::string MessageIndexPath(const Context& ctx, unsigned conference);
uint16_t LowMsgAt(Context& ctx, uint8_t position);
void LoadHighMsg(Context& ctx, uint8_t position);

}  // namespace tovrix
