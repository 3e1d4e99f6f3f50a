// Whole visits on a generated board, the key scripts that drive them, and the
// checks that hold after every visit whatever the input was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzWorld.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::fuzz {

constexpr const char* kHostDir = "C:\\BBS";
constexpr const char* kCfgPath = "C:\\BBS\\VORN.CFG";
constexpr const char* kUsersPath = "C:\\BBS\\USERS.DAT";

enum class Side { Caller, Local };

// Key-stream pieces (see FuzzWorld.h for the control bytes).
std::string DelayKeys(unsigned tenthsOfSecond);
// The caller's answer to the ANSI probe, then a pause so that the browser's
// flush of early input has happened before the keys that follow arrive.
std::string ProbeAnswer();
std::string UpKey(Side side);
std::string DownKey(Side side);
std::string HomeKey(Side side);
std::string EndKey(Side side);
std::string Repeat(const std::string& keys, int times);

// Key scripts that together use every command of the browser, its prompts and
// the save question. Each starts with the probe answer for a caller's visit.
std::vector<std::string> VisitScripts(Side side);

// The board's files on the fake file system, with a snapshot of them so that
// CheckFilesAfterVisit can tell what the visit changed.
struct InstalledBoard {
  std::vector<std::pair<std::string, std::string>> before;  // path, bytes
};
InstalledBoard Install(FuzzWorld& w, const BoardBuilder& board);
// Puts other bytes (or none: removes the file) in place of an installed file.
void Replace(FuzzWorld& w, InstalledBoard& installed, const std::string& path,
             const std::optional<std::string>& bytes);

// Checks at every idle wait, once the browser is on screen, that the cursor is
// on a listed position and on a row of the window. Aborts when it is not.
void WatchBrowser(FuzzWorld& w);

// Runs the program with <cfg> <user#> [LOCAL], watching the browser.
std::optional<int> RunProgramWith(FuzzWorld& w, uint16_t user, bool local);

// After a visit: nothing but the caller's last-read words of conferences 0 to
// the highest conference number may have changed in any file, and USERS.DAT
// keeps its length. Aborts when that does not hold.
void CheckFilesAfterVisit(FuzzWorld& w, const InstalledBoard& installed, uint16_t user);

// Any exit code the program may end with by itself; aborts on anything else.
void CheckExitCode(const std::optional<int>& code);

}  // namespace tovrix::fuzz
