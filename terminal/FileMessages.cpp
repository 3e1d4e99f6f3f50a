#include "terminal/FileMessages.h"

#include "terminal/Ending.h"
#include "terminal/Output.h"
#include "terminal/Waiting.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

// In remote mode the port opens late in start-up; a message before then would find
// no carrier and end the program as a lost call. Until the port is open, file
// messages go to the local screen only.
bool PortNotYetOpen(Context& ctx) {
  return !ctx.line.LocalMode && ctx.port().PortCarrier(ctx.line.PortIndex) < 0;
}

void FileMessage(Context& ctx, const std::string& text) {
  if (PortNotYetOpen(ctx))
    LocalWriteLn(ctx, text);
  else
    OutLn(ctx, text);
}

}  // namespace

void FileMessages::PauseBeforeRetry(unsigned ms) { Delay(ctx_, ms); }

void FileMessages::StillHeld(const std::string& shownName) {
  FileMessage(ctx_, "Sharing violation on " + shownName);
}

void FileMessages::EndCouldNotOpen(const std::string& shownName) {
  ClearScreen(ctx_);
  FileMessage(ctx_, "Could not open " + shownName);
  ctx_.port().PortClose(ctx_.line.PortIndex);
  EndProgram(ctx_, EndReason::FileNotOpened, 0, shownName);
}

void FileMessages::EndCouldNotWrite(const std::string& shownName, EndReason why,
                                    const std::string& detail) {
  FileMessage(ctx_, "Could not write to " + shownName);
  ctx_.port().PortClose(ctx_.line.PortIndex);
  EndProgram(ctx_, why, 0, detail);
}

void FileMessages::EndFatal(const std::string& operation, const std::string& file, int err) {
  FatalIoError(ctx_, operation, file, err);
}

void FileMessages::StillReading() {
  // A long read is a wait of its own: the line is looked at again, not answered
  // for by the last look.
  ctx_.port().PortNoteWait(ctx_.line.PortIndex, true);
  CheckCarrier(ctx_);
}

}  // namespace tovrix
