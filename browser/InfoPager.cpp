#include "browser/InfoPager.h"

#include <cerrno>
#include <cstdint>

#include "hostdata/InfoFiles.h"
#include "hostdata/SharedFiles.h"
#include "hostdata/TextLines.h"
#include "platform/Console.h"
#include "terminal/EnterPrompts.h"
#include "terminal/Ending.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

bool ShowInfoFile(Context& ctx, const std::string& base) {
  const std::string path = FindInfoFile(ctx, base);
  if (path.empty()) return false;

  ClearScreen(ctx);
  const std::string shown = ShownFileName(path);
  HostFile file = OpenText(ctx, path, shown);
  if (!file.IsOpen()) {
    // Found a moment ago, so this is an I/O failure; its errno is the one to show.
    LogFileFailure(ctx, path, "not opened");
    const int err = ctx.files().LastFailure().err;
    FatalIoError(ctx, "open", shown, err != 0 ? err : EIO);
  }

  TextLines lines(ctx, file, kInfoLineRoom);
  // One byte, as the pages have always been counted: a page length of 0 never
  // pauses, and one of 1 pauses only when the counter wraps, every 256 lines.
  uint8_t counter = 0;
  const int pageLines = static_cast<int>(ctx.display.PageLength) - 1;
  std::string line;
  while (lines.Next(line)) {
    ++counter;
    // The local copy goes straight to the console, the caller's with LF before CR;
    // both endings go on the line itself, which keeps its room from line to line.
    const size_t end = line.size();
    line += "\n\r";
    if (!ctx.line.LocalMode) SendText(ctx, line);
    line[end] = '\r';
    line[end + 1] = '\n';
    ctx.console().Write(line);
    if (counter == pageLines) {
      ctx.console().Flush();
      WaitEnterMarquee(ctx);
      Out(ctx, "\r" + std::string(22, ' ') + "\r");
      counter = 0;
    }
  }
  ctx.console().Flush();
  file.Close();
  WaitEnterMarquee(ctx);
  return true;
}

}  // namespace tovrix
