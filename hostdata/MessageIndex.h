// The lowest and highest message numbers from a conference's index file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "visit/Context.h"

namespace tovrix {

std::string MessageIndexPath(const Context& ctx, unsigned conference);

// The index paths of the host directory, one conference after another, in one
// string: building the list probes every conference, and only the number differs.
class MessageIndexPaths {
 public:
  explicit MessageIndexPaths(const Context& ctx);
  // Valid until the next call.
  const std::string& Of(unsigned conference);

 private:
  std::string path_;
  size_t stem_;
};

uint16_t LowMsgAt(Context& ctx, uint8_t position);
void LoadHighMsg(Context& ctx, uint8_t position);

}  // namespace tovrix
