#include "hostdata/TextLines.h"

namespace tovrix {

namespace {
constexpr char kCtrlZ = 0x1A;
}  // namespace

bool TextLines::Next(std::string& line) {
  line.clear();
  int ch = Peek();
  if (ch < 0 || ch == kCtrlZ) return false;
  for (;;) {
    ch = Peek();
    if (ch < 0 || ch == kCtrlZ) return true;  // the last line, without a line end
    ++pos_;
    if (ch == '\r') {
      if (Peek() == '\n') ++pos_;
      return true;
    }
    if (line.size() < room_) line.push_back(static_cast<char>(ch));
  }
}

int TextLines::Peek() {
  if (pos_ == len_) {
    if (eof_) return -1;
    // Reading on after a whole chunk: a file that long may be the hostile kind.
    if (len_ == sizeof buf_) ctx_.events().StillReading();
    len_ = file_.Read(buf_, sizeof buf_);
    pos_ = 0;
    if (len_ == 0) {
      eof_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buf_[pos_]);
}

}  // namespace tovrix
