#include "hostdata/SharedFiles.h"

#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

constexpr int kOpenAttempts = 70;
constexpr unsigned kRetryMs = 1000;

// In remote mode the port opens late in start-up; a message before then would find
// no carrier and end the program as a lost call. Until the port is open, file
// messages go to the local screen only.
bool PortNotYetOpen(Context& ctx) {
  return !ctx.S.LocalMode && ctx.port().PortCarrier(ctx.S.PortIndex) < 0;
}

void FileMessage(Context& ctx, const std::string& text) {
  if (PortNotYetOpen(ctx))
    LocalWriteLn(ctx, text);
  else
    OutLn(ctx, text);
}

}  // namespace

std::string ShownFileName(const std::string& path) {
  return path.size() > kMaxPath ? path.substr(0, kMaxPath) : path;
}

void LogFileFailure(Context& ctx, const std::string& name, const std::string& what) {
  const FileFailure f = ctx.files().LastFailure();
  std::string text = "file: " + name;
  if (!f.linuxPath.empty() && f.linuxPath != name) text += " -> " + f.linuxPath;
  text += ": " + what;
  if (!f.reason.empty()) text += ": " + f.reason;
  ctx.log().Event(text);
}

int32_t ProbeFileSize(Context& ctx, const std::string& path) {
  return ctx.files().ProbeFileSize(path);
}

namespace {

enum class WhenMissing { Retry, Create, Answer };

// The retry of OpenShared; with WhenMissing::Answer a missing file ends it at once
// with -1.
FileId OpenWithRetry(Context& ctx, const std::string& path, uint8_t openMode, WhenMissing missing) {
  ctx.S.OpenMode = openMode;
  int attempts = 0;
  for (;;) {
    FileId id = -1;
    int code = ctx.files().Open(path, openMode, id);
    if (code == kDosFileNotFound && missing == WhenMissing::Answer) return -1;
    const bool create = code == kDosFileNotFound && missing == WhenMissing::Create;
    if (create) code = ctx.files().Create(path, id);
    // A retry run is logged by its first failure and by how it ended, not by
    // every attempt.
    if (code != kDosOk && attempts == 0) LogFileFailure(ctx, path, "not opened, will retry");
    if (!create && code != kDosOk && code != kDosFileNotFound) Delay(ctx, kRetryMs);
    ++attempts;
    if (attempts % 10 == 0) FileMessage(ctx, "Sharing violation on " + ctx.S.CurrentFileName);
    if (code == kDosOk) {
      if (attempts > 1)
        ctx.log().Event("file: " + path + ": opened at attempt " + std::to_string(attempts));
      return id;
    }
    if (attempts >= kOpenAttempts) break;
  }
  LogFileFailure(ctx, path, "gave up after " + std::to_string(kOpenAttempts) + " attempts");
  ClearScreen(ctx);
  FileMessage(ctx, "Could not open " + ctx.S.CurrentFileName);
  ctx.port().PortClose(ctx.S.PortIndex);
  EndProgram(ctx, EndReason::FileNotOpened, 0, ctx.S.CurrentFileName);
}

}  // namespace

FileId OpenShared(Context& ctx, const std::string& path, uint8_t openMode, bool createIfMissing) {
  return OpenWithRetry(ctx, path, openMode, createIfMissing ? WhenMissing::Create : WhenMissing::Retry);
}

FileId OpenIfThere(Context& ctx, const std::string& path, uint8_t openMode) {
  return OpenWithRetry(ctx, path, openMode, WhenMissing::Answer);
}

int32_t ReadRecord(Context& ctx, const std::string& path, uint16_t index, uint16_t size,
                   uint8_t* buffer) {
  const std::string name = ShownFileName(path);
  ctx.S.CurrentFileName = name;
  const FileId id = OpenShared(ctx, path, kModeReadDenyWrite, false);
  if (index > 0) {
    const uint32_t at = static_cast<uint32_t>(index) * static_cast<uint32_t>(size);
    if (int err = ctx.files().Seek(id, at)) FatalIoError(ctx, "seek", name, err);
  }
  size_t got = 0;
  if (int err = ctx.files().Read(id, buffer, size, got)) FatalIoError(ctx, "read", name, err);
  uint32_t pos = 0;
  if (int err = ctx.files().Tell(id, pos)) FatalIoError(ctx, "position", name, err);
  if (int err = ctx.files().Close(id)) FatalIoError(ctx, "close", name, err);
  if (got != size) return -1;
  // A record of no bytes is always whole; its position says nothing about the index.
  if (size == 0) return index;
  return static_cast<int32_t>(pos / size) - 1;
}

int32_t WriteRecord(Context& ctx, const std::string& path, uint16_t index, int16_t size,
                    const uint8_t* buffer) {
  const std::string name = ShownFileName(path);
  if (size <= 0) return 0;
  ctx.S.CurrentFileName = name;
  const FileId id = OpenShared(ctx, path, kModeReadWriteExclusive, true);
  uint32_t pos = 0;
  if (index == kAppendRecord) {
    if (int err = ctx.files().SeekEnd(id, pos)) FatalIoError(ctx, "seek", name, err);
  } else {
    pos = static_cast<uint32_t>(index) * static_cast<uint32_t>(size);
    if (int err = ctx.files().Seek(id, pos)) FatalIoError(ctx, "seek", name, err);
  }
  if (int err = ctx.files().Tell(id, pos)) FatalIoError(ctx, "position", name, err);
  const int32_t result = static_cast<int32_t>(pos / static_cast<uint32_t>(size));
  size_t put = 0;
  if (int err = ctx.files().Write(id, buffer, static_cast<size_t>(size), put))
    FatalIoError(ctx, "write", name, err);
  if (put < static_cast<size_t>(size)) {
    // A full disk: the file is left as it is, for the system to close.
    OutLn(ctx, "Could not write to " + ctx.S.CurrentFileName);
    ctx.port().PortClose(ctx.S.PortIndex);
    EndProgram(ctx, EndReason::FullDisk, 0,
               ctx.S.CurrentFileName + ": " + std::to_string(put) + " of " +
                   std::to_string(size) + " bytes written");
  }
  if (int err = ctx.files().Close(id)) FatalIoError(ctx, "close", name, err);
  return result;
}

}  // namespace tovrix
