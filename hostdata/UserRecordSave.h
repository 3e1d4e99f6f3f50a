// Writing the caller's last-read words back into the caller's record in USERS.DAT.
#pragma once

#include <string>

#include "visit/Context.h"

namespace tovrix {

// How the save at the end of a visit went. The last two wrote nothing to
// USERS.DAT; a write that comes back short (a full disk) ends the program instead.
enum class SaveOutcome {
  NothingChanged,  // no last-read word differed: no question, nothing written
  Declined,        // the caller answered N
  Saved,           // the record was written back
  NoUsersFile,     // USERS.DAT was not there: it is never created
  RecordGone,      // USERS.DAT no longer holds the caller's whole record
};

// A line for a sysop reading why the save went as it did.
const char* SaveOutcomeText(SaveOutcome outcome);
bool SaveFailed(SaveOutcome outcome);

std::string UsersFilePath(const Context& ctx);
// How many last-read words of conferences 0 to LastConference differ from the
// user record.
int ChangedWords(const Context& ctx);
// Reads the caller's record again and writes it back under one exclusive lock, with
// only the last-read words this visit changed replaced, and says how it went (Saved,
// NoUsersFile, RecordGone).
SaveOutcome WriteLastReadWords(Context& ctx);

}  // namespace tovrix
