#include "hostdata/InfoFiles.h"

#include <cerrno>
#include <cstdint>

#include "hostdata/SharedFiles.h"
#include "platform/Console.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

constexpr size_t kLineRoom = 255;  // a longer line keeps this much, the rest is skipped
constexpr char kCtrlZ = 0x1A;

// Reads a text file line by line in chunks, so a large file never sits in memory.
// Reading on after a whole chunk first looks at the carrier and at hang-up
// requests: a file of gigabytes, or the rest of a line that long being skipped,
// must not keep a visit going that the caller or the host has ended.
class TextReader {
 public:
  TextReader(Context& ctx, FileId id, const std::string& path) : ctx_(ctx), id_(id), path_(path) {}

  // True and the next line when the text goes on; false at its end or a Ctrl-Z.
  bool NextLine(std::string& line) {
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
      if (line.size() < kLineRoom) line.push_back(static_cast<char>(ch));
    }
  }

 private:
  // The next byte without taking it, or -1 at the end of the file.
  int Peek() {
    if (pos_ == len_) {
      if (eof_) return -1;
      if (len_ == sizeof buf_) CheckCarrier(ctx_);
      size_t got = 0;
      if (int err = ctx_.files().Read(id_, buf_, sizeof buf_, got)) FatalIoError(ctx_, "read", path_, err);
      pos_ = 0;
      len_ = got;
      if (got == 0) {
        eof_ = true;
        return -1;
      }
    }
    return static_cast<unsigned char>(buf_[pos_]);
  }

  Context& ctx_;
  FileId id_;
  const std::string& path_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace

std::string FindInfoFile(Context& ctx, const std::string& base) {
  std::string ext;
  if (ctx.S.AnsiOn) ext = "GR";
  const uint8_t letter = ctx.User.VariantLetter();
  if (letter != 0 && letter != ' ') ext.push_back(static_cast<char>(letter));

  const std::string dirs[2] = {ctx.Host.InfoDir(), ctx.Host.AltInfoDir()};
  for (;;) {
    for (const std::string& dir : dirs) {
      const std::string path = dir + "\\" + base + "." + ext;
      if (ProbeFileSize(ctx, path) >= 0) return path;
    }
    if (ext.empty()) return std::string();
    // "GR" + letter falls back to the letter alone, anything shorter to no extension.
    ext = ext.size() == 3 ? ext.substr(2) : std::string();
  }
}

bool ShowInfoFile(Context& ctx, const std::string& base) {
  const std::string path = FindInfoFile(ctx, base);
  if (path.empty()) return false;

  ClearScreen(ctx);
  FileSystem& fs = ctx.files();
  const std::string shown = ShownFileName(path);
  FileId id = 0;
  if (fs.OpenText(path, id) != kDosOk) {
    // Found a moment ago, so this is an I/O failure; its errno is the one to show.
    LogFileFailure(ctx, path, "not opened");
    const int err = fs.LastFailure().err;
    FatalIoError(ctx, "open", shown, err != 0 ? err : EIO);
  }

  TextReader reader(ctx, id, shown);
  // One byte, as the pages have always been counted: a page length of 0 never
  // pauses, and one of 1 pauses only when the counter wraps, every 256 lines.
  uint8_t counter = 0;
  const int pageLines = static_cast<int>(ctx.S.PageLength) - 1;
  std::string line;
  while (reader.NextLine(line)) {
    ++counter;
    if (!ctx.S.LocalMode) SendText(ctx, line + "\n\r");
    ctx.console().Write(line + "\r\n");
    if (counter == pageLines) {
      ctx.console().Flush();
      WaitEnterMarquee(ctx);
      Out(ctx, "\r" + std::string(22, ' ') + "\r");
      counter = 0;
    }
  }
  ctx.console().Flush();
  if (int err = fs.Close(id)) FatalIoError(ctx, "close", shown, err);
  WaitEnterMarquee(ctx);
  return true;
}

}  // namespace tovrix
