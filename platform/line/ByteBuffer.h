// Bytes kept in a block the port was handed (the program's transmit buffer),
// appended at the end and handed on as a whole. A byte that finds the block full
// goes into storage of the buffer's own, so nothing is ever lost; the port sends
// the block before it gets that far. Without a block the buffer uses its own
// storage throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovrix {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Uses block (capacity bytes, owned by the caller) from now on; what the buffer
  // holds stays.
  void Attach(uint8_t* block, size_t capacity);

  void push_back(uint8_t byte) {
    if (!own_ && size_ < capacity_) {
      block_[size_++] = byte;
      return;
    }
    Spill(byte);
  }
  void clear();

  const uint8_t* data() const { return own_ ? spill_.data() : block_; }
  size_t size() const { return own_ ? spill_.size() : size_; }
  bool empty() const { return size() == 0; }
  // The block's size; 0 without one.
  size_t capacity() const { return capacity_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  bool operator==(const std::vector<uint8_t>& bytes) const {
    return std::vector<uint8_t>(begin(), end()) == bytes;
  }

 private:
  void Spill(uint8_t byte);

  uint8_t* block_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  bool own_ = true;  // the bytes are in spill_, not in the block
  std::vector<uint8_t> spill_;
};

}  // namespace tovrix
