/*
 * Checks number parsing, upper-casing and upper-case search by running tables of inputs against
 * expected results. Two of the upper-casing tests go through all 256 byte values. The table for
 * UpperNordic is built here by rule, while the expected answer for UpperNordicHas comes from
 * UpperNordic followed by a plain find, so that test relies on the ones before it.
 */
#include "visit/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrix {
namespace {

TEST(TextNumber, AcceptsAndRefusesAsTheRuleSays) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  };
  // The sign comes before the dollar sign, so -$10 is minus 16 and $-1 is refused. A value outside
  // int32_t is refused, not wrapped: $7FFFFFFF is 2147483647 but $80000000 gives nothing.
  const std::vector<Case> cases = {
      {"0", 0},
      {"7", 7},
      {"+7", 7},
      {"-3", -3},
      {"   42", 42},
      {"$1F", 31},
      {"$1f", 31},
      {"$fF", 255},
      {"-$10", -16},
      {"+$A", 10},
      {"00012", 12},
      {"65535", 65535},
      {"70000", 70000},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$80000000", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"12a", std::nullopt},
      {"1F", std::nullopt},  // hex needs the dollar sign
      {"$1G", std::nullopt},
      {"12 ", std::nullopt},  // a trailing blank makes the text invalid
      {"1 2", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"$-1", std::nullopt},
      {"\t5", std::nullopt},  // only blanks are skipped
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextUpper, NordicTableMapsEveryByte) {
  // The expected table built from its definition, byte by byte.
  std::vector<uint8_t> expected(256);
  for (int b = 0; b < 256; ++b) expected[b] = static_cast<uint8_t>(b);
  // All 32 codes move, not just the letters: 0x7B, a brace, becomes 0x5B, a bracket.
  for (int b = 0x60; b <= 0x7F; ++b) expected[b] = static_cast<uint8_t>(b - 0x20);
  const std::vector<std::pair<uint8_t, uint8_t>> accented = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0x9B, 0x9D}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F},
      {0xA3, 0x55}, {0xA4, 0xA5}};
  for (auto [from, to] : accented) expected[from] = to;

  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    // char may be signed, so both sides are compared as uint8_t; otherwise 0x9A could read as
    // -102.
    EXPECT_EQ(static_cast<uint8_t>(UpperNordic(in)[0]), expected[b]) << "byte " << b;
  }
}

TEST(TextUpper, WholeTextsKeepTheirLength) {
  struct Case {
    std::string in, out;
  };
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows, and b is one. A text holding a zero byte gives its length, since the constructor
  // would otherwise stop there.
  const std::vector<Case> cases = {
      {"local", "LOCAL"},
      {"Local", "LOCAL"},
      {"c:\\bbs\\c9", "C:\\BBS\\C9"},
      {"12a", "12A"},
      {"{|}~`\x7f", "[\\]^@_"},
      {"bl\x86"
       "b\x91r \x9B"
       "l",
       "BL\x8F"
       "B\x92R \x9D"
       "L"},                                                     // blåbær øl
      {"\x8F\x92\x9D\xA5\xB0\xFF", "\x8F\x92\x9D\xA5\xB0\xFF"},  // capitals and the top stay
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"", ""},
      {std::string(255, 'z'), std::string(255, 'Z')},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperNordic(c.in), c.out) << c.in;
}

TEST(TextUpper, HasFindsWhatTheUpperCaseCopyHolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Kaffe og prat", "PRAT"},
      {"Kaffe og prat", "KAFFE"},
      {"Kaffe og prat", "OG P"},
      {"Kaffe og prat", "PRATE"},
      {"Kaffe og prat", "TT"},
      {"bl\x86"
       "b\x91r",
       "\x8F"
       "B\x92"},
      {"abc", ""},
      {"", ""},
      {"", "A"},
      {"ab", "ABC"},
      {"aab", "AB"},
      {"xyz", "YZ"},
  };
  // Only the text is raised; the key is taken as it stands. An empty key is found even in an empty
  // text, and AB in aab needs a fresh start at the second a.
  for (const auto& [text, key] : cases)
    EXPECT_EQ(UpperNordicHas(text, key), UpperNordic(text).find(key) != std::string::npos)
        << '"' << text << "\" holding \"" << key << '"';
}

TEST(TextUpper, AsciiKeysOnly) {
  for (int b = 0; b < 256; ++b) {
    // Braces and bytes from 0x80 up stay as they are, unlike in UpperNordic.
    const uint8_t want =
        b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : static_cast<uint8_t>(b);
    EXPECT_EQ(UpperAscii(static_cast<uint8_t>(b)), want) << "byte " << b;
  }
}

}  // namespace
}  // namespace tovrix
