// Visits and parts of visits on a generated board, the key scripts that drive
// them, and the checks that hold after every run whatever the input was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzWorld.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::fuzz {

// The board's directory. Short, so that the paths the program builds from it
// (C:\B\MINDEX.12) fit a string's own buffer: a visit builds hundreds of them, and
// under the sanitizers every allocation costs a stack trace.
constexpr const char* kHostDir = "C:\\B";
constexpr const char* kCfgPath = "C:\\B\\VORN.CFG";
constexpr const char* kUsersPath = "C:\\B\\USERS.DAT";
constexpr const char* kTxCfgPath = "C:\\B\\TX.CFG";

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

// The world in slot, built on its first use: the board make() returns, then
// prepare's changes to its files, then the snapshot every run starts from. A
// target keeps a world for each shape of its files, so that no run makes or
// removes one: a file made or removed in a run would have the restore copy the
// whole tree and forget every path resolved. The slots are plain pointers that
// are never destroyed, so the worlds stay reachable to the leak check at exit.
template <typename MakeBoard, typename Prepare>
FuzzWorld& WorldIn(FuzzWorld*& slot, MakeBoard make, Prepare prepare) {
  if (!slot) {
    slot = new FuzzWorld;
    slot->InstallBoard(make(), kHostDir);
    prepare(*slot);
    slot->Snapshot();
  }
  return *slot;
}

// A target's only world, built on the first call with the board make() returns.
// Each lambda passed is a type of its own, so each call site keeps its own world.
template <typename MakeBoard>
FuzzWorld& WorldOnce(MakeBoard make) {
  static FuzzWorld* world = nullptr;
  return WorldIn(world, make, [](FuzzWorld&) {});
}

// Checks at every idle wait, once the browser is on screen, that the cursor is
// on a listed position and on a row of the window. Aborts when it is not.
void WatchBrowser(FuzzWorld& w);

// Runs the program with <cfg> <user#> [LOCAL], watching the browser.
std::optional<int> RunProgramWith(FuzzWorld& w, uint16_t user, bool local);
// The same up to the start of the session: it stops where the session opens
// TX.CFG, with the host's records read, the port open and the caller's settings
// taken. False when the program ended before (its exit code is checked).
bool RunStartUp(FuzzWorld& w, uint16_t user, bool local);

// What the browser builds from the host's records once the session runs: the
// list (checked: every listed conference is a real one, open to the caller, in
// display order), the working arrays, rows of the first, a middle and the last
// position, and the name of the first conference's information file. showLast
// draws the rows with the highest message numbers.
void BrowseCatalogue(FuzzWorld& w, bool showLast);

// After a run: no file but USERS.DAT was written; USERS.DAT keeps its length and
// only the caller's last-read words of conferences 0 to the highest conference
// number may differ from the run's start, and a save wrote the words the visit
// had. Aborts when that does not hold.
void CheckFilesAfterVisit(FuzzWorld& w, uint16_t user);

// Any exit code the program may end with by itself; aborts on anything else.
void CheckExitCode(const std::optional<int>& code);

}  // namespace tovrix::fuzz
