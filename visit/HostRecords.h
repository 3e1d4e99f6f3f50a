// The host's two records, kept as the raw bytes read from disk and read through
// typed accessors at fixed offsets, so that every byte the program does not
// interpret is written back exactly as it was read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrix {

constexpr int kConfCount = 226;          // conference numbers 0-225
constexpr uint16_t kNotMember = 0xFFFF;  // last-read word of a non-member
constexpr uint16_t kNotLoaded = 0xFFFF;  // HighMsg entry not read yet

// ConfFlags bits.
enum ConfFlag : uint8_t {
  FlagMail = 0x04,
  FlagPrivate = 0x08,
  FlagAlias = 0x10,
  FlagObligatory = 0x40,
  FlagInfo = 0x80,
};

// Access bits of a UserConfEntry.
enum AccessBit : uint8_t {
  AccessOpen = 0x01,
  AccessWrite = 0x02,
};

namespace rawbytes {
uint16_t Word(const uint8_t* p);
void SetWord(uint8_t* p, uint16_t v);
// A length-prefixed text, never read beyond `room` characters.
std::string Text(const uint8_t* p, int room);
// The same text in place, valid as long as the record.
std::string_view TextView(const uint8_t* p, int room);
void SetText(uint8_t* p, int room, const std::string& s);
}  // namespace rawbytes

struct HostConfig {
  static constexpr int kSize = 19934;
  static constexpr int kMinFileSize = 19375;
  std::array<uint8_t, kSize> raw{};

  uint16_t ComPort() const { return rawbytes::Word(&raw[77]); }
  uint16_t LineSpeed() const { return rawbytes::Word(&raw[79]); }
  uint8_t LastConference() const { return raw[327]; }
  uint16_t InactivityTimeout() const { return rawbytes::Word(&raw[334]); }
  std::string HostDir() const { return rawbytes::Text(&raw[339], 60); }
  std::string AltInfoDir() const { return rawbytes::Text(&raw[400], 123); }
  std::string InfoDir() const { return rawbytes::Text(&raw[524], 255); }
  uint16_t NodeNumber() const { return rawbytes::Word(&raw[890]); }
  uint16_t UartBase() const { return rawbytes::Word(&raw[1221]); }
  uint8_t UartIrq() const { return raw[1223]; }

  // Conference tables by conference number (names, flags) or display position
  // (order), 0-225, split after entry 75. Callers keep k below kConfCount.
  static int NameOffset(int k) { return k <= 75 ? 1225 + 31 * k : 14125 + 31 * (k - 76); }
  static int FlagsOffset(int k) { return k <= 75 ? 3581 + k : 18775 + (k - 76); }
  static int OrderOffset(int k) { return k <= 75 ? 3657 + k : 18925 + (k - 76); }
  std::string_view ConfNameView(int k) const { return rawbytes::TextView(&raw[NameOffset(k)], 30); }
  uint8_t ConfFlags(int k) const { return raw[FlagsOffset(k)]; }
  uint8_t ConfOrder(int k) const { return raw[OrderOffset(k)]; }

  // Setters, for the sample board and the tests.
  void SetComPort(uint16_t v) { rawbytes::SetWord(&raw[77], v); }
  void SetLineSpeed(uint16_t v) { rawbytes::SetWord(&raw[79], v); }
  void SetLastConference(uint8_t v) { raw[327] = v; }
  void SetInactivityTimeout(uint16_t v) { rawbytes::SetWord(&raw[334], v); }
  void SetHostDir(const std::string& s) { rawbytes::SetText(&raw[339], 60, s); }
  void SetAltInfoDir(const std::string& s) { rawbytes::SetText(&raw[400], 123, s); }
  void SetInfoDir(const std::string& s) { rawbytes::SetText(&raw[524], 255, s); }
  void SetNodeNumber(uint16_t v) { rawbytes::SetWord(&raw[890], v); }
  void SetUartBase(uint16_t v) { rawbytes::SetWord(&raw[1221], v); }
  void SetUartIrq(uint8_t v) { raw[1223] = v; }
  void SetConfName(int k, const std::string& s) { rawbytes::SetText(&raw[NameOffset(k)], 30, s); }
  void SetConfFlags(int k, uint8_t v) { raw[FlagsOffset(k)] = v; }
  void SetConfOrder(int k, uint8_t v) { raw[OrderOffset(k)] = v; }
};

struct UserRecord {
  static constexpr int kSize = 1024;
  static constexpr int kConfOffset = 346;
  std::array<uint8_t, kSize> raw{};

  std::string UserName() const { return rawbytes::Text(&raw[0], 255); }
  uint8_t ScreenLength() const { return raw[263]; }
  uint8_t AnsiColour() const { return raw[268]; }
  uint8_t HideConfNumbers() const { return raw[273]; }
  uint8_t VariantLetter() const { return raw[280]; }
  // The UserConfEntry of conference c (0-225): last-read word and access bits.
  uint16_t LastReadMsg(int c) const { return rawbytes::Word(&raw[kConfOffset + 3 * c]); }
  uint8_t Access(int c) const { return raw[kConfOffset + 3 * c + 2]; }

  void SetLastReadMsg(int c, uint16_t v) { rawbytes::SetWord(&raw[kConfOffset + 3 * c], v); }
  void SetAccess(int c, uint8_t v) { raw[kConfOffset + 3 * c + 2] = v; }
  void SetUserName(const std::string& s) { rawbytes::SetText(&raw[0], 255, s); }
  void SetScreenLength(uint8_t v) { raw[263] = v; }
  void SetAnsiColour(uint8_t v) { raw[268] = v; }
  void SetHideConfNumbers(uint8_t v) { raw[273] = v; }
  void SetVariantLetter(uint8_t v) { raw[280] = v; }
};

}  // namespace tovrix
