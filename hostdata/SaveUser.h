// Offering to save, and writing the caller's last-read words back to USERS.DAT.
#pragma once

#include "session/Session.h"

namespace tovrix {

std::string UsersFilePath(const Context& ctx);
void SaveChanges(Context& ctx);

}  // namespace tovrix
