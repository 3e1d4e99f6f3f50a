// Text files line by line, as the host writes them: a line ends at CR (an LF right
// after it belongs to the line end), a Ctrl-Z ends the text, and a line keeps at
// most `room` characters (the rest is skipped). Read in chunks, so a large file
// never sits in memory; between chunks the visit's line and hang-up requests are
// looked at, so that a file of gigabytes cannot outlast the caller or the host.
#pragma once

#include <cstddef>
#include <string>

#include "hostdata/HostFile.h"

namespace tovrix {

class TextLines {
 public:
  TextLines(Context& ctx, HostFile& file, size_t room) : ctx_(ctx), file_(file), room_(room) {}

  // True and the next line while the text goes on; false at its end.
  bool Next(std::string& line);

 private:
  // The next byte without taking it, or -1 at the end of the text.
  int Peek();

  Context& ctx_;
  HostFile& file_;
  size_t room_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace tovrix
