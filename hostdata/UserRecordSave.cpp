#include "hostdata/UserRecordSave.h"

#include "hostdata/Catalogue.h"
#include "hostdata/SharedFiles.h"

namespace tovrix {

const char* SaveOutcomeText(SaveOutcome outcome) {
  switch (outcome) {
    case SaveOutcome::NothingChanged: return "nothing changed";
    case SaveOutcome::Declined: return "not saved (caller said N)";
    case SaveOutcome::Saved: return "saved";
    case SaveOutcome::NoUsersFile: return "not saved: USERS.DAT is not there";
    case SaveOutcome::RecordGone: return "not saved: USERS.DAT no longer holds the caller's record";
  }
  return "";
}

bool SaveFailed(SaveOutcome outcome) {
  return outcome == SaveOutcome::NoUsersFile || outcome == SaveOutcome::RecordGone;
}

std::string UsersFilePath(const Context& ctx) { return ctx.host.HostDir() + "\\USERS.DAT"; }

int ChangedWords(const Context& ctx) {
  const int last = LastConferenceIndex(ctx);
  int changed = 0;
  for (int c = 0; c <= last; ++c)
    if (ctx.conferences.LastRead[c] != ctx.user.LastReadMsg(c)) ++changed;
  return changed;
}

// Whatever another node changed in the record during the visit survives: the record
// is read again under the lock, and only the words this visit changed (those that
// differ from what start-up read) are put into it. Every other word, and every
// other byte, is what the disk holds now; the same caller saved from another node
// keeps the words that node saved. USERS.DAT is never created nor written past its
// end: a file that has gone, or no longer holds the whole record, is left as it is.
SaveOutcome WriteLastReadWords(Context& ctx) {
  const std::string path = UsersFilePath(ctx);
  HostFile file =
      OpenShared(ctx, path, ShownFileName(path), kModeReadWriteExclusive, IfMissing::Answer);
  if (!file.IsOpen()) return SaveOutcome::NoUsersFile;

  UserRecord record;
  if (ReadRecordAt(file, ctx.userNumber, UserRecord::kSize, record.raw.data()) != record.raw.size())
    return SaveOutcome::RecordGone;

  const int last = LastConferenceIndex(ctx);
  for (int c = 0; c <= last; ++c)
    if (ctx.conferences.LastRead[c] != ctx.user.LastReadMsg(c))
      record.SetLastReadMsg(c, ctx.conferences.LastRead[c]);

  // Under the same lock as the read; a short write ends the program as any does.
  WriteRecord(ctx, file, ctx.userNumber, UserRecord::kSize, record.raw.data());
  file.Close();
  ctx.user = record;
  return SaveOutcome::Saved;
}

}  // namespace tovrix
