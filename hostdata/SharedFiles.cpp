#include "hostdata/SharedFiles.h"

namespace tovrix {

namespace {

constexpr int kOpenAttempts = 70;
constexpr unsigned kRetryMs = 1000;

}  // namespace

void LogFileFailure(Context& ctx, const std::string& path, const std::string& what) {
  // Explaining a miss may list whole directories again: only for a log that keeps it.
  if (!ctx.log().Writes()) return;
  const FileFailure f = ctx.files().LastFailure();
  std::string text = "file: " + path;
  if (!f.linuxPath.empty() && f.linuxPath != path) text += " -> " + f.linuxPath;
  text += ": " + what;
  if (!f.reason.empty()) text += ": " + f.reason;
  ctx.log().Event(text);
}

int32_t ProbeFileSize(Context& ctx, const std::string& path) {
  return ctx.files().ProbeFileSize(path);
}

HostFile OpenShared(Context& ctx, const std::string& path, const std::string& shownName,
                    uint8_t openMode, IfMissing ifMissing) {
  int attempts = 0;
  for (;;) {
    FileId id = -1;
    int code = ctx.files().Open(path, openMode, id);
    if (code == kDosFileNotFound && ifMissing == IfMissing::Answer) return HostFile();
    const bool create = code == kDosFileNotFound && ifMissing == IfMissing::Create;
    if (create) code = ctx.files().Create(path, id);
    // A retry run is logged by its first failure and by how it ended, not by
    // every attempt.
    if (code != kDosOk && attempts == 0) LogFileFailure(ctx, path, "not opened, will retry");
    // A missing file is tried again at once: only a held one is waited for.
    if (!create && code != kDosOk && code != kDosFileNotFound)
      ctx.events().PauseBeforeRetry(kRetryMs);
    ++attempts;
    // Before the test for success, so a file that opens at the tenth attempt still
    // shows its line once.
    if (attempts % 10 == 0) ctx.events().StillHeld(shownName);
    if (code == kDosOk) {
      if (attempts > 1)
        ctx.log().Event("file: " + path + ": opened at attempt " + std::to_string(attempts));
      return HostFile(ctx, id, shownName);
    }
    if (attempts >= kOpenAttempts) break;
  }
  LogFileFailure(ctx, path, "gave up after " + std::to_string(kOpenAttempts) + " attempts");
  ctx.events().CouldNotOpen(shownName);
}

HostFile OpenText(Context& ctx, const std::string& path, const std::string& shownName) {
  FileId id = -1;
  if (ctx.files().OpenText(path, id) != kDosOk) return HostFile();
  return HostFile(ctx, id, shownName);
}

size_t ReadRecordAt(HostFile& file, uint32_t index, uint16_t size, uint8_t* buffer) {
  // Record 0 needs no seek.
  if (index > 0) file.Seek(index * static_cast<uint32_t>(size));
  return file.Read(buffer, size);
}

int32_t ReadRecord(Context& ctx, const std::string& path, uint16_t index, uint16_t size,
                   uint8_t* buffer) {
  HostFile file = OpenShared(ctx, path, ShownFileName(path), kModeReadDenyWrite, IfMissing::Retry);
  const size_t got = ReadRecordAt(file, index, size, buffer);
  const uint32_t pos = file.Tell();
  file.Close();
  if (got != size) return -1;
  // A record of no bytes is always whole; its position says nothing about the index.
  if (size == 0) return index;
  return static_cast<int32_t>(pos / size) - 1;
}

int32_t WriteRecord(Context& ctx, const std::string& path, uint16_t index, int16_t size,
                    const uint8_t* buffer) {
  if (size <= 0) return 0;
  HostFile file =
      OpenShared(ctx, path, ShownFileName(path), kModeReadWriteExclusive, IfMissing::Create);
  const std::optional<uint16_t> at =
      index == kAppendRecord ? std::nullopt : std::optional<uint16_t>(index);
  const int32_t result = WriteRecord(ctx, file, at, size, buffer);
  file.Close();
  return result;
}

int32_t WriteRecord(Context& ctx, HostFile& file, std::optional<uint16_t> index, int16_t size,
                    const uint8_t* buffer) {
  if (size <= 0) return 0;
  if (index)
    file.Seek(static_cast<uint32_t>(*index) * static_cast<uint32_t>(size));
  else
    file.SeekEnd();
  const uint32_t pos = file.Tell();
  const int32_t result = static_cast<int32_t>(pos / static_cast<uint32_t>(size));
  const size_t put = file.Write(buffer, static_cast<size_t>(size));
  if (put < static_cast<size_t>(size)) {
    const std::string& shown = file.ShownName();
    // Left to the file's owner to close: the program is ending.
    ctx.events().CouldNotWrite(
        shown, EndReason::FullDisk,
        shown + ": " + std::to_string(put) + " of " + std::to_string(size) + " bytes written");
  }
  return result;
}

}  // namespace tovrix
