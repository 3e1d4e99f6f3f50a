#include "platform/line/ByteBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrix {
namespace {

std::string Text(const ByteBuffer& b) { return std::string(b.begin(), b.end()); }

TEST(ByteBuffer, KeepsItsBytesInTheBlockAndNeverLosesOneWhenItIsFull) {
  uint8_t block[4] = {};
  ByteBuffer b;
  b.Attach(block, sizeof block);
  for (char c : std::string("abcd")) b.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "abcd");
  EXPECT_EQ(b.data(), block);
  // Past the block's end the bytes move to storage of the buffer's own, in order.
  b.push_back('e');
  b.push_back('f');
  EXPECT_EQ(Text(b), "abcdef");
  b.clear();
  EXPECT_TRUE(b.empty());
  b.push_back('x');
  EXPECT_EQ(b.data(), block);  // back in the block once cleared
  EXPECT_EQ(Text(b), "x");
}

TEST(ByteBuffer, AttachingKeepsWhatItHolds) {
  ByteBuffer b;  // no block yet: its own storage
  b.push_back('1');
  b.push_back('2');
  uint8_t block[8] = {};
  b.Attach(block, sizeof block);
  EXPECT_EQ(Text(b), "12");
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.capacity(), 8u);
}

}  // namespace
}  // namespace tovrix
