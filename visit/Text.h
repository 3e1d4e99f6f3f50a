// Text helpers shared by the whole program: upper-casing and number text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrix {

// Upper case of a whole text in the host's Nordic code page.
std::string UpperNordic(std::string_view text);
// Whether the upper case of text holds upperKey (already upper case), without
// making the upper-case copy: a search looks at every name in the list.
bool UpperNordicHas(std::string_view text, std::string_view upperKey);
// Plain ASCII upper case of a single key.
uint8_t UpperAscii(uint8_t key);
// Number text: leading blanks, optional sign, decimal digits or "$" and hex digits,
// nothing after; the value must fit a signed 32-bit number.
std::optional<int32_t> ParseNumberText(const std::string& text);

}  // namespace tovrix
