// Output to the local console and the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "visit/Context.h"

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
}  // namespace tovrix
