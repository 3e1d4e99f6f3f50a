#include "hostdata/InfoFiles.h"

#include <cstdint>

#include "hostdata/SharedFiles.h"

namespace tovrix {

std::string FindInfoFile(Context& ctx, const std::string& base) {
  std::string ext;
  if (ctx.display.AnsiOn) ext = "GR";
  const uint8_t letter = ctx.user.VariantLetter();
  if (letter != 0 && letter != ' ') ext.push_back(static_cast<char>(letter));

  const std::string dirs[2] = {ctx.host.InfoDir(), ctx.host.AltInfoDir()};
  // One string for every name tried, built in the room of the one before.
  std::string path;
  for (;;) {
    for (const std::string& dir : dirs) {
      path.assign(dir).append("\\").append(base).append(".").append(ext);
      if (ProbeFileSize(ctx, path) >= 0) return path;
    }
    if (ext.empty()) return std::string();
    // "GR" + letter falls back to the letter alone, anything shorter to no extension.
    ext = ext.size() == 3 ? ext.substr(2) : std::string();
  }
}

}  // namespace tovrix
