// The program's end: carrier watch, the orderly end, fatal errors.
#pragma once

#include <string>

#include "visit/Context.h"
#include "visit/ProgramEnd.h"

namespace tovrix {

// Ends the program with "CARRIER LOST!" on the local console when the carrier is gone
// or a hang-up was requested (the latter in local mode too).
void CheckCarrier(Context& ctx);
// Ends the program as a lost carrier does when a hang-up was requested; for the
// places that wait without looking at the carrier (pauses, start-up).
void CheckHangUp(Context& ctx);
// The normal end: clear both screens (when the caller is still there), close the
// port, release the buffers, exit code 0. The inactivity logout ends the same way.
[[noreturn]] void EndSession(Context& ctx, EndReason why = EndReason::Normal,
                             const std::string& detail = "");
// Every end of the program goes through here: the end is logged with its reason
// (and the detail a sysop needs, such as the file or the message shown), then
// the program ends with the code.
[[noreturn]] void EndProgram(Context& ctx, EndReason why, int code, const std::string& detail = "");
// The log line of an end; EndProgram writes it, and main for the ends that do not
// come through EndProgram (an exception nothing caught).
void LogEnd(Context& ctx, EndReason why, int code, const std::string& detail = "");

// A fatal I/O error: one line on the local screen naming the operation, the file
// and the system's message, the port closed, and the error number as exit code.
[[noreturn]] void FatalIoError(Context& ctx, const std::string& operation, const std::string& file,
                               int err);

}  // namespace tovrix
