/*
 * Converts between raw record bytes and C++ values: words lie low byte first, texts as a length
 * byte followed by their characters.
 */
#include "visit/HostRecords.h"

#include <algorithm>

namespace tovrix::rawbytes {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void SetWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::string Text(const uint8_t* p, int room) {
  // A length byte of 200 with room 30 yields 30 characters, never the next field's bytes.
  int len = std::min<int>(p[0], room);
  return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(len));
}

std::string_view TextView(const uint8_t* p, int room) {
  const int len = std::min<int>(p[0], room);
  return std::string_view(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(len));
}

void SetText(uint8_t* p, int room, const std::string& s) {
  size_t len = std::min<size_t>(s.size(), static_cast<size_t>(room));
  p[0] = static_cast<uint8_t>(len);
  // Bytes past the new length keep their old contents.
  std::copy_n(s.begin(), len, p + 1);
}

}  // namespace tovrix::rawbytes
