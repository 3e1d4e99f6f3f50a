// A realistic host to try the program on and to test against: forty conferences
// with Nordic names, every flag combination, a display order unlike the numbering,
// conference numbers on both sides of the 75/76 split, message index files (some
// empty, some missing), information files in both directories with every kind of
// extension, a TX.CFG, and six callers.
//
// Callers in USERS.DAT:
//   0  SYSOP          sees everything, R/W, member of all, 25 lines, colour
//   1  Kari Nordmann  24 lines, colour, variant letter E, mixed rights
//   2  Ole Brøndum    43 lines, no colour, position counter hidden
//   3  Åse Lien       25 lines, colour, variant letter blank, read only
//   4  Guest          24 lines, no colour, few conferences, read only
//   5  Trond Ødegård  20 lines, colour, variant letter E
//
// Files are keyed relative to the host directory: VORN.CFG (by WriteTo), USERS.DAT,
// MINDEX.nn, INFO/BLnC0.*, ALTINFO/BLnC0.*, TX.CFG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/board/BoardBuilder.h"

namespace tovrix {

// hostDirDos is the host directory as the host's records name it, for example
// "C:\BBS"; InfoDir and AltInfoDir lie below it as "\INFO" and "\ALTINFO".
BoardBuilder MakeSampleBoard(const std::string& hostDirDos);

// The forty named conferences in display order (display positions 0-39; positions
// 40-120 hold the unused numbers, which have no index file and are never listed).
const std::vector<uint8_t>& SampleDisplayOrder();
// Named conferences without a message index file (never listed).
const std::vector<uint8_t>& SampleMissingIndex();
// Conferences whose message index file is empty.
const std::vector<uint8_t>& SampleEmptyIndex();
// The highest conference number in use and last display position.
constexpr uint8_t kSampleLastConference = 120;

}  // namespace tovrix
