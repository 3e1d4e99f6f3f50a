#include "visit/Text.h"

#include <array>
#include <cstdint>

namespace tovrix {

namespace {

// Upper case in CP865: ASCII letters and the 7-bit Nordic letters ({ | } are the
// small forms of [ \ ]), and the accented small letters of the upper half, which
// become their capital where the code page has one and lose the accent otherwise.
constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int b = 0x60; b <= 0x7F; ++b) t[b] = static_cast<uint8_t>(b - 0x20);
  struct Pair {
    uint8_t from, to;
  };
  constexpr Pair accented[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0x9B, 0x9D}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F},
      {0xA3, 0x55}, {0xA4, 0xA5},
  };
  for (const Pair& p : accented) t[p.from] = p.to;
  return t;
}

constexpr std::array<uint8_t, 256> kUpperTable = MakeUpperTable();

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

std::string UpperNordic(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kUpperTable[static_cast<uint8_t>(c)]);
  return out;
}

bool UpperNordicHas(std::string_view text, std::string_view upperKey) {
  if (upperKey.size() > text.size()) return false;
  for (size_t at = 0; at + upperKey.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < upperKey.size() &&
           static_cast<char>(kUpperTable[static_cast<uint8_t>(text[at + i])]) == upperKey[i])
      ++i;
    if (i == upperKey.size()) return true;
  }
  return false;
}

uint8_t UpperAscii(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

std::optional<int32_t> ParseNumberText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  // The magnitude is gathered in 64 bits and checked against the signed 32-bit
  // range as it grows, so a long run of digits cannot overflow.
  int64_t value = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return std::nullopt;
    value = value * base + d;
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace tovrix
