#include "session/ColourSettingsFile.h"

#include <cstdint>

#include "hostdata/SharedFiles.h"
#include "hostdata/TextLines.h"
#include "visit/Text.h"

namespace tovrix {

namespace {

constexpr size_t kLineRoom = 30;  // only this much of a line counts

void ApplyLine(Context& ctx, const std::string& line) {
  if (!line.empty() && line[0] == ';') return;
  const size_t eq = line.find('=');
  // Without "=" the whole line is the value and the key is empty, so nothing matches.
  const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
  const std::optional<int32_t> n = ParseNumberText(value);
  if (!n || *n < 0 || *n > 15) return;
  const std::string key = eq == std::string::npos ? std::string() : UpperNordic(line.substr(0, eq));
  const uint8_t v = static_cast<uint8_t>(*n);
  ColourSettings& s = ctx.colours;
  struct Entry {
    const char* name;
    uint8_t* field;
  };
  const Entry entries[] = {
      {"CURSOR", &s.Cursor},
      {"MEMBER", &s.Member},
      {"NON_MEMBER", &s.NonMember},
      {"MARKED", &s.Marked},
      {"CURSOR_MEMBER", &s.CursorMember},
      {"CURSOR_NON_MEMBER", &s.CursorNonMember},
      {"ENTER_FLASH", &s.EnterFlash},
      {"ENTER_SCROLL", &s.EnterScroll},
      {"ERROR_FADING", &s.ErrorFading},
      {"ERROR_COLOR", &s.ErrorColor},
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
  HostFile file = OpenText(ctx, path, path);
  if (!file.IsOpen()) {
    // No file: the defaults stay. The sysop may have meant one to be read.
    LogFileFailure(ctx, path, "not read, the built-in colours apply");
    return;
  }
  TextLines lines(ctx, file, kLineRoom);
  std::string line;
  while (lines.Next(line)) ApplyLine(ctx, line);
  file.Close();
}

}  // namespace tovrix
