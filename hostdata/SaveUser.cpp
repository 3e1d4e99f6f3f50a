#include "hostdata/SaveUser.h"

#include <cstdint>

#include "hostdata/Catalogue.h"
#include "hostdata/SharedFiles.h"
#include "session/Text.h"
#include "terminal/LineEditor.h"
#include "terminal/Output.h"
#include "terminal/Screen.h"

namespace tovrix {

namespace {

int ChangedWords(const Context& ctx) {
  const int last = LastConferenceIndex(ctx);
  int changed = 0;
  for (int c = 0; c <= last; ++c) {
    if (ctx.Cat.LastRead[c] != ctx.User.LastReadMsg(c)) ++changed;
  }
  return changed;
}

std::string Words(int n) { return std::to_string(n) + (n == 1 ? " word" : " words"); }

void ShowPrompt(Context& ctx) {
  MoveTo(ctx, 1, 3);
  SetColour(ctx, 8);
  Out(ctx, "[");
  SetColour(ctx, 3);
  Out(ctx, "Save changes ");
  SetColour(ctx, 15);
  Out(ctx, "(Enter=Y)");
  SetColour(ctx, 3);
  Out(ctx, "?   ");
  SetColour(ctx, 8);
  Out(ctx, "]");
  SetColour(ctx, 7);
}

// True for save, false for don't; anything else asks again in the same cell.
bool AskSave(Context& ctx) {
  for (;;) {
    MoveTo(ctx, 26, 3);
    Out(ctx, " \b");
    const std::string answer = ReadLine(ctx, 2);
    const uint8_t key = UpperAscii(answer.empty() ? ' ' : static_cast<uint8_t>(answer[0]));
    if (key == ' ' || key == 'Y') return true;
    if (key == 'N') return false;
  }
}

bool Failed(SaveOutcome outcome) {
  return outcome == SaveOutcome::NoUsersFile || outcome == SaveOutcome::RecordGone ||
         outcome == SaveOutcome::DiskFull;
}

}  // namespace

// Reads the caller's record again and writes it back under one exclusive lock, with
// only the last-read words replaced: whatever another node changed in the record
// during the visit survives. USERS.DAT is never created nor written past its end:
// a file that has gone, or no longer holds the whole record, is left as it is.
SaveOutcome WriteLastReadWords(Context& ctx) {
  const std::string path = UsersFilePath(ctx);
  const std::string shown = ShownFileName(path);
  ctx.S.CurrentFileName = shown;

  FileSystem& fs = ctx.files();
  const FileId id = OpenIfThere(ctx, path, kModeReadWriteExclusive);
  if (id < 0) return SaveOutcome::NoUsersFile;
  const uint32_t at = static_cast<uint32_t>(ctx.S.UserNumber) * UserRecord::kSize;

  UserRecord record;
  if (int err = fs.Seek(id, at)) FatalIoError(ctx, "seek", shown, err);
  size_t got = 0;
  if (int err = fs.Read(id, record.raw.data(), record.raw.size(), got)) FatalIoError(ctx, "read", shown, err);
  if (got != record.raw.size()) {
    if (int err = fs.Close(id)) FatalIoError(ctx, "close", shown, err);
    return SaveOutcome::RecordGone;
  }

  const int last = LastConferenceIndex(ctx);
  for (int c = 0; c <= last; ++c) record.SetLastReadMsg(c, ctx.Cat.LastRead[c]);

  if (int err = fs.Seek(id, at)) FatalIoError(ctx, "seek", shown, err);
  size_t put = 0;
  if (int err = fs.Write(id, record.raw.data(), record.raw.size(), put)) FatalIoError(ctx, "write", shown, err);
  // A full disk; the file is left to the system to close.
  if (put < record.raw.size()) {
    ctx.log().Event("save: " + shown + ": " + std::to_string(put) + " of " +
                    std::to_string(record.raw.size()) + " bytes written");
    return SaveOutcome::DiskFull;
  }
  if (int err = fs.Close(id)) FatalIoError(ctx, "close", shown, err);
  ctx.User = record;
  return SaveOutcome::Saved;
}

std::string UsersFilePath(const Context& ctx) { return ctx.Host.HostDir() + "\\USERS.DAT"; }

const char* SaveOutcomeText(SaveOutcome outcome) {
  switch (outcome) {
    case SaveOutcome::NothingChanged: return "nothing changed";
    case SaveOutcome::Declined: return "not saved (caller said N)";
    case SaveOutcome::Saved: return "saved";
    case SaveOutcome::NoUsersFile: return "not saved: USERS.DAT is not there";
    case SaveOutcome::RecordGone: return "not saved: USERS.DAT no longer holds the caller's record";
    case SaveOutcome::DiskFull: return "not saved: the disk is full";
  }
  return "";
}

SaveOutcome SaveChanges(Context& ctx) {
  const int changed = ChangedWords(ctx);
  SaveOutcome outcome = SaveOutcome::NothingChanged;
  if (changed == 0) {
    ctx.log().Event("save: nothing changed");
  } else {
    ShowPrompt(ctx);
    outcome = AskSave(ctx) ? WriteLastReadWords(ctx) : SaveOutcome::Declined;
    if (outcome == SaveOutcome::Saved)
      ctx.log().Event("save: saved " + Words(changed) + " to " + ctx.S.CurrentFileName +
                      " record " + std::to_string(ctx.S.UserNumber));
    else
      ctx.log().Event(std::string("save: ") + SaveOutcomeText(outcome) + ", " + Words(changed) +
                      " changed");
  }
  if (Failed(outcome)) {
    // The caller is told as of any write that failed.
    OutLn(ctx, "Could not write to " + ctx.S.CurrentFileName);
    ctx.port().PortClose(ctx.S.PortIndex);
    EndProgram(ctx, outcome == SaveOutcome::DiskFull ? EndReason::FullDisk : EndReason::SaveFailed,
               0, ctx.S.CurrentFileName);
  }
  SetBackground(ctx, 0);
  SetColour(ctx, 7);
  return outcome;
}

}  // namespace tovrix
