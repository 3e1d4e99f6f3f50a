/*
 * Keeps the bytes in one contiguous run: the first overflow copies the whole block into spill_,
 * and only clear or Attach goes back to the block.
 */
#include "platform/line/ByteBuffer.h"

namespace tovrix {

void ByteBuffer::Attach(uint8_t* block, size_t capacity) {
  // Copied first, because the new block may overlap the old and spill_ is cleared below.
  const std::vector<uint8_t> held(begin(), end());
  block_ = block;
  capacity_ = block != nullptr ? capacity : 0;
  size_ = 0;
  own_ = block_ == nullptr;
  spill_.clear();
  for (uint8_t b : held) push_back(b);
}

void ByteBuffer::clear() {
  size_ = 0;
  spill_.clear();
  own_ = block_ == nullptr;
}

void ByteBuffer::Spill(uint8_t byte) {
  if (!own_) {
    spill_.assign(block_, block_ + size_);
    own_ = true;
  }
  spill_.push_back(byte);
}

}  // namespace tovrix
