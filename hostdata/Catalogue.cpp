#include "hostdata/Catalogue.h"

#include <algorithm>
#include <cstddef>

#include "hostdata/MessageIndex.h"
#include "hostdata/SharedFiles.h"

namespace tovrix {

namespace {
constexpr const char* kIllegalConference = "Illegal conference number!";

bool ValidConference(unsigned c) { return c < static_cast<unsigned>(kConfCount); }
}  // namespace

uint8_t LastConferenceIndex(const Context& ctx) {
  // The tables and the working arrays hold 226 entries; a larger value in the host's
  // record must not walk past them.
  return std::min<uint8_t>(ctx.host.LastConference(), kConfCount - 1);
}

std::string ConfNumberText(unsigned conference) {
  std::string text;
  AppendConfNumber(text, conference);
  return text;
}

void AppendConfNumber(std::string& text, unsigned conference) {
  if (conference >= 1000) {
    text += std::to_string(conference);
    return;
  }
  // Three digits, the first left out below 100: below 10 the second is the 0
  // the name needs.
  const char digits[3] = {static_cast<char>('0' + conference / 100),
                          static_cast<char>('0' + conference / 10 % 10),
                          static_cast<char>('0' + conference % 10)};
  const size_t from = conference < 100 ? 1 : 0;
  text.append(digits + from, 3 - from);
}

void BuildConfList(Context& ctx) {
  ctx.conferences.Last = kEmptyList;
  const int last = LastConferenceIndex(ctx);
  MessageIndexPaths paths(ctx);
  for (int q = 0; q <= last; ++q) {
    const uint8_t c = ctx.host.ConfOrder(q);
    // A number past the tables has no name, flags, access bits or working slot.
    if (!ValidConference(c)) continue;
    // The access test costs nothing, so the directory search runs only when it counts.
    const bool open = (ctx.user.Access(c) & AccessOpen) != 0 || ctx.userNumber == 0;
    if (!open) continue;
    if (ProbeFileSize(ctx, paths.Of(c)) < 0) continue;
    ++ctx.conferences.Last;  // 255 wraps to 0
    ctx.conferences.ConfList[ctx.conferences.Last] = c;
  }
}

void LoadWorkingArrays(Context& ctx) {
  const int last = LastConferenceIndex(ctx);
  for (int c = 0; c <= last; ++c) {
    ctx.conferences.LastRead[c] = ctx.user.LastReadMsg(c);
    ctx.conferences.HighMsg[c] = kNotLoaded;
  }
}

uint8_t ConfAt(const Context& ctx, uint8_t position) {
  // Positions past the list's room (255 = none among them) hold no conference; an
  // illegal number keeps every accessor off the tables.
  if (position >= kConfCount) return 255;
  return ctx.conferences.ConfList[position];
}

std::string_view ConfNameAt(const Context& ctx, uint8_t position) {
  const uint8_t c = ConfAt(ctx, position);
  if (!ValidConference(c)) return kIllegalConference;
  return ctx.host.ConfNameView(c);
}

uint8_t ConfFlagsAt(const Context& ctx, uint8_t position) {
  const uint8_t c = ConfAt(ctx, position);
  if (!ValidConference(c)) return 0;
  return ctx.host.ConfFlags(c);
}

bool IsMember(const Context& ctx, uint8_t conference) {
  return ValidConference(conference) && ctx.conferences.LastRead[conference] != kNotMember;
}

bool NotObligatoryAt(const Context& ctx, uint8_t position) {
  // An illegal number has no last-read slot to join or resign, so it is held fixed.
  if (!ValidConference(ConfAt(ctx, position))) return false;
  return (ConfFlagsAt(ctx, position) & FlagObligatory) == 0;
}

}  // namespace tovrix
