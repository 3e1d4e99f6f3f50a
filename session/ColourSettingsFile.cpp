#include "session/ColourSettingsFile.h"

#include <cstdint>

#include "hostdata/SharedFiles.h"
#include "session/Text.h"
#include "terminal/Output.h"

namespace tovrix {

namespace {

constexpr size_t kLineRoom = 30;  // only this much of a line counts
constexpr char kCtrlZ = 0x1A;

void ApplyLine(Context& ctx, const std::string& line) {
  if (!line.empty() && line[0] == ';') return;
  const size_t eq = line.find('=');
  // Without "=" the whole line is the value and the key is empty, so nothing matches.
  const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
  const std::optional<int32_t> n = ParseNumberText(value);
  if (!n || *n < 0 || *n > 15) return;
  const std::string key = eq == std::string::npos ? std::string() : UpperNordic(line.substr(0, eq));
  const uint8_t v = static_cast<uint8_t>(*n);
  ColourSettings& s = ctx.Colours;
  struct Entry {
    const char* name;
    uint8_t* field;
  };
  const Entry entries[] = {
      {"CURSOR", &s.CURSOR},
      {"MEMBER", &s.MEMBER},
      {"NON_MEMBER", &s.NON_MEMBER},
      {"MARKED", &s.MARKED},
      {"CURSOR_MEMBER", &s.CURSOR_MEMBER},
      {"CURSOR_NON_MEMBER", &s.CURSOR_NON_MEMBER},
      {"ENTER_FLASH", &s.ENTER_FLASH},
      {"ENTER_SCROLL", &s.ENTER_SCROLL},
      {"ERROR_FADING", &s.ERROR_FADING},
      {"ERROR_COLOR", &s.ERROR_COLOR},
  };
  for (const Entry& e : entries) {
    if (key == e.name) {
      *e.field = v;
      return;
    }
  }
}

}  // namespace

std::string ProgramDirectory(const Context& ctx) {
  const size_t sep = ctx.programPath.find_last_of("/\\");
  if (sep == std::string::npos) return std::string();
  return ctx.programPath.substr(0, sep + 1);
}

void LoadColourSettings(Context& ctx) {
  const std::string path = ProgramDirectory(ctx) + "TX.CFG";
  FileSystem& fs = ctx.files();
  FileId id = 0;
  if (fs.OpenText(path, id) != kDosOk) {
    // No file: the defaults stay. The sysop may have meant one to be read.
    LogFileFailure(ctx, path, "not read, the built-in colours apply");
    return;
  }

  std::string line;
  bool lineStarted = false;  // something (even an empty line) waits to be applied
  bool afterCr = false;      // an LF right after a CR belongs to the line end
  bool ended = false;
  char chunk[4096];
  size_t got = 0;
  while (!ended) {
    // A settings file of gigabytes must not outlast the caller or a hang-up.
    if (got == sizeof chunk) CheckCarrier(ctx);
    if (int err = fs.Read(id, chunk, sizeof chunk, got)) FatalIoError(ctx, "read", path, err);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      const char ch = chunk[i];
      if (ch == kCtrlZ) {
        ended = true;
        break;
      }
      if (afterCr) {
        afterCr = false;
        if (ch == '\n') continue;
      }
      if (ch == '\r') {
        ApplyLine(ctx, line);
        line.clear();
        lineStarted = false;
        afterCr = true;
        continue;
      }
      lineStarted = true;
      if (line.size() < kLineRoom) line.push_back(ch);
    }
  }
  if (lineStarted) ApplyLine(ctx, line);
  if (int err = fs.Close(id)) FatalIoError(ctx, "close", path, err);
}

}  // namespace tovrix
