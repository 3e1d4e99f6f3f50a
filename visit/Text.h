// Text helpers shared by the whole program: upper-casing and number text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovrix {

// Upper case of a whole text in the host's Nordic code page.
std::string UpperNordic(const std::string& text);
// Plain ASCII upper case of a single key.
uint8_t UpperAscii(uint8_t key);
// Number text: leading blanks, optional sign, decimal digits or "$" and hex digits,
// nothing after; the value must fit a signed 32-bit number.
std::optional<int32_t> ParseNumberText(const std::string& text);

}  // namespace tovrix
