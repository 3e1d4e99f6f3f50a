// Offering to save, and writing the caller's last-read words back to USERS.DAT.
#pragma once

#include "session/Session.h"

namespace tovrix {

// How the save at the end of a visit went. The last three wrote nothing to
// USERS.DAT and end the program as a failed write does.
enum class SaveOutcome {
  NothingChanged,  // no last-read word differed: no question, nothing written
  Declined,        // the caller answered N
  Saved,           // the record was written back
  NoUsersFile,     // USERS.DAT was not there: it is never created
  RecordGone,      // USERS.DAT no longer holds the caller's whole record
  DiskFull,        // the write came back short
};

// A line for a sysop reading why the save went as it did.
const char* SaveOutcomeText(SaveOutcome outcome);

std::string UsersFilePath(const Context& ctx);
// Writes the caller's last-read words into the record in USERS.DAT, under an
// exclusive lock, and says how it went (Saved, NoUsersFile, RecordGone, DiskFull);
// shows nothing.
SaveOutcome WriteLastReadWords(Context& ctx);
// Asks and saves; returns only for NothingChanged, Declined and Saved. Any other
// outcome shows "Could not write to " and the file's name and ends the program
// with exit code 0.
SaveOutcome SaveChanges(Context& ctx);

}  // namespace tovrix
