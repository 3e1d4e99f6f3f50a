// Keys from the caller and the local keyboard, and the line editor behind every
// typed answer.
#pragma once

#include <cstdint>
#include <string>

#include "visit/Context.h"

namespace tovrix {

// Key codes the program tells apart, from either side.
constexpr uint8_t kKeyBs = 8;
constexpr uint8_t kKeyCr = 13;
constexpr uint8_t kKeyEsc = 27;
// The local keyboard's extended keys: the scan code that follows a 0.
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanEnd = 79;

// The editor's buffer: room for 60 characters; its length is a signed 8-bit number.
struct EditLine {
  static constexpr int kRoom = 60;
  int8_t length = 0;
  char chars[kRoom] = {};
  std::string Text() const { return std::string(chars, length > 0 ? length : 0); }
};

// The byte itself when it is BS, CR, ESC or 32-122; otherwise 0.
uint8_t FilterRemoteKey(uint8_t byte);
// One accepted byte from the caller without waiting; false and 0 when none.
bool PollRemoteKey(Context& ctx, uint8_t& key);
// At most size - 1 characters (size capped at 60); a single space when empty.
// Ends the program when the host's inactivity limit is reached.
std::string ReadLine(Context& ctx, uint8_t size);

void ClearEditLine(EditLine& line);
int8_t EditLineLength(const EditLine& line);
void InsertEditChar(EditLine& line, char c, int8_t position);
void DeleteEditChar(EditLine& line, int8_t position);

}  // namespace tovrix
