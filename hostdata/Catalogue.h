// The list of conferences the caller may see, by list position, and the per-
// conference working arrays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "visit/Context.h"

namespace tovrix {

void BuildConfList(Context& ctx);
// LastRead from the user record and HighMsg unloaded, for conferences 0 to LastConference.
void LoadWorkingArrays(Context& ctx);

uint8_t ConfAt(const Context& ctx, uint8_t position);
// The name in the host record itself (or the text for an illegal number): valid
// while the visit lasts.
std::string_view ConfNameAt(const Context& ctx, uint8_t position);
uint8_t ConfFlagsAt(const Context& ctx, uint8_t position);
bool NotObligatoryAt(const Context& ctx, uint8_t position);
// The caller is a member of conference c. A number beyond the working arrays (the
// display order may name one) is never a member.
bool IsMember(const Context& ctx, uint8_t conference);
std::string ConfNumberText(unsigned conference);
// The same at the end of text.
void AppendConfNumber(std::string& text, unsigned conference);
// LastConference as the arrays can hold it (a value above 225 acts as 225).
uint8_t LastConferenceIndex(const Context& ctx);

}  // namespace tovrix
