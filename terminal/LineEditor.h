// The line editor behind every typed answer.
#pragma once

#include <cstdint>
#include <string>

#include "visit/Context.h"

namespace tovrix {

// The editor's buffer: room for 60 characters; its length is a signed 8-bit number.
struct EditLine {
  static constexpr int kRoom = 60;
  int8_t length = 0;
  char chars[kRoom] = {};
  std::string Text() const { return std::string(chars, length > 0 ? length : 0); }
};

// At most size - 1 characters (size capped at 60); a single space when empty.
// Ends the program when the host's inactivity limit is reached.
std::string ReadLine(Context& ctx, uint8_t size);

void ClearEditLine(EditLine& line);
int8_t EditLineLength(const EditLine& line);
void InsertEditChar(EditLine& line, char c, int8_t position);
void DeleteEditChar(EditLine& line, int8_t position);

}  // namespace tovrix
