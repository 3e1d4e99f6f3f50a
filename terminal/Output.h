// Output to the local console and the caller, carrier watch and the orderly end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "visit/Context.h"
#include "visit/ProgramEnd.h"

namespace tovrix {

// The local console only, flushed (start-up texts and the console-only prompt texts);
// a pending break or hang-up request ends the program first.
void LocalWrite(Context& ctx, const std::string& text);
void LocalWriteLn(Context& ctx, std::string_view text);

// The local console first, then (remote mode) the carrier check and the caller.
void Out(Context& ctx, std::string_view text);
// Out of text + CR LF joined to at most 255 bytes (a longer join loses its end).
void OutLn(Context& ctx, std::string_view text);
// The caller only, each byte as SendChar sends it (the port takes runs of them).
void SendText(Context& ctx, std::string_view text);
// The caller only, paced by clear-to-send; the CTS wait checks the carrier.
void SendChar(Context& ctx, uint8_t byte);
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
// Sleeps until something the polling loop can act on: input on either key source,
// a hang-up, or the loop's own next deadline (ms from now; none for a loop that
// acts on keys alone). What the sources hold back on time (a lone ESC, a carrier
// that must be looked at) is a deadline too. Output waiting goes out first.
void GiveTimeSlice(Context& ctx, std::optional<unsigned> deadlineMs = std::nullopt);

// A plain timed pause; the caller gets what was already produced first. A hang-up
// request ends the program before or after it (the pause itself ends at once).
void Delay(Context& ctx, unsigned ms);
// Ends the program with "^C" and exit code 255 when a break came in while allowed.
void CheckBreak(Context& ctx);
// Every end of the program goes through here: the end is logged with its reason
// (and the detail a sysop needs, such as the file or the message shown), then
// the program ends with the code.
[[noreturn]] void EndProgram(Context& ctx, EndReason why, int code,
                             const std::string& detail = "");
// The log line of an end; EndProgram writes it, and main for the ends that do not
// come through EndProgram (an exception nothing caught).
void LogEnd(Context& ctx, EndReason why, int code, const std::string& detail = "");

// A fatal I/O error: one line on the local screen naming the operation, the file
// and the system's message, the port closed, and the error number as exit code.
[[noreturn]] void FatalIoError(Context& ctx, const std::string& operation,
                               const std::string& file, int err);

}  // namespace tovrix
