#include "tests/fuzz/FuzzVisit.h"

#include <algorithm>
#include <cstddef>

#include "browser/ListWindow.h"
#include "hostdata/Catalogue.h"
#include "session/Startup.h"

namespace tovrix::fuzz {

std::string DelayKeys(unsigned tenths) {
  std::string out;
  while (tenths > 0) {
    const unsigned d = tenths > 250 ? 250 : tenths;
    out.push_back(static_cast<char>(kKeyDelay));
    out.push_back(static_cast<char>(d));
    tenths -= d;
  }
  return out;
}

std::string ProbeAnswer() { return "\x1b[24;80R" + DelayKeys(20); }

namespace {
std::string Arrow(Side side, char csi, uint8_t scan) {
  if (side == Side::Caller) return std::string("\x1b[") + csi;
  return std::string(1, '\0') + static_cast<char>(scan);
}
}  // namespace

std::string UpKey(Side side) { return Arrow(side, 'A', 72); }
std::string DownKey(Side side) { return Arrow(side, 'B', 80); }
std::string HomeKey(Side side) { return Arrow(side, 'H', 71); }
std::string EndKey(Side side) { return Arrow(side, 'K', 79); }

std::string Repeat(const std::string& keys, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += keys;
  return out;
}

std::vector<std::string> VisitScripts(Side side) {
  const std::string start = side == Side::Caller ? ProbeAnswer() : std::string();
  const std::string up = UpKey(side), down = DownKey(side);
  return {
      // Moving about, with and without scroll lock.
      start + Repeat(down, 30) + EndKey(side) + HomeKey(side) + Repeat(up, 3) + "O" +
          Repeat(down, 30) + Repeat(up, 30) + EndKey(side) + "O" + "R" + "Q",
      // Memberships, last-read numbers, and the save.
      start + " " + down + " " + down + "\r12\r" + down + "\r\r" + down + "\r65535\r" + down +
          "\r$1F\r" + down + "\rabc\r" + " " + " " + "Q" + "Y\r",
      // Search and goto.
      start + "K" + "NOR\r" + "N" + "N" + "Kzzzz\r" + "N" + "G" + "15\r" + "G" + "999\r" +
          "G\r" + "K\r" + "Q",
      // Information files, help, the columns and the detail levels; then no save.
      start + "I" + Repeat("\r", 6) + down + "I\r" + "H" + "\r" + "L" + "U" + "1" + down +
          "2" + down + "3" + up + "L" + "U" + " " + "Q" + "N\r",
  };
}

InstalledBoard Install(FuzzWorld& w, const BoardBuilder& board) {
  w.InstallBoard(board, kHostDir);
  InstalledBoard out;
  out.before.emplace_back(kCfgPath, board.ConfigBytes());
  out.before.emplace_back(kUsersPath, board.UsersDat());
  for (const auto& [name, bytes] : board.files)
    out.before.emplace_back(std::string(kHostDir) + "\\" + name, bytes);
  return out;
}

void Replace(FuzzWorld& w, InstalledBoard& installed, const std::string& path,
             const std::optional<std::string>& bytes) {
  std::erase_if(installed.before, [&](const auto& entry) { return entry.first == path; });
  if (bytes) {
    w.files.Put(path, *bytes);
    installed.before.emplace_back(path, *bytes);
  } else {
    w.files.Remove(path);
  }
}

// The browser keeps its cursor to itself; its screen shows where it is. Whenever
// the list is on the screen (its column titles on row 2) and not empty, exactly
// one window row carries the cursor's marker.
void WatchBrowser(FuzzWorld& w) {
  static const std::string kTitles =
      " Conference name                Conference flags                   Last rd/msg";
  w.clock.onIdleWait = [&w] {
    const ScreenModel& screen = w.console.Screen();
    if (screen.RowTrimmed(2) != kTitles) return;  // not the list (yet, or not now)
    if (w.ctx.conferences.Last == kEmptyList) return;
    // A name with control bytes moves the local cursor as it is written (a CR
    // there overwrites the marker), so such a screen says nothing of the cursor.
    for (int p = 0; p <= w.ctx.conferences.Last; ++p)
      for (char ch : ConfNameAt(w.ctx, static_cast<uint8_t>(p)))
        if (static_cast<unsigned char>(ch) < 0x20) return;
    const int bottom = WindowBottom(w.ctx);
    int marked = 0;
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      if (screen.At(1, r).ch != '>') continue;
      if (r < 4 || r > bottom) Fault("the cursor's marker on row " + std::to_string(r) + ", outside the window");
      ++marked;
    }
    if (marked != 1) Fault(std::to_string(marked) + " rows carry the cursor's marker");
  };
}

std::optional<int> RunProgramWith(FuzzWorld& w, uint16_t user, bool local) {
  WatchBrowser(w);
  w.ctx.args = {kCfgPath, std::to_string(user)};
  if (local) w.ctx.args.push_back("local");
  return w.Run([&] { RunProgram(w.ctx); });
}

void CheckFilesAfterVisit(FuzzWorld& w, const InstalledBoard& installed, uint16_t user) {
  for (const auto& [path, before] : installed.before) {
    const std::string after = w.files.Get(path);
    if (after.size() != before.size()) Fault(path + " changed its length");
    if (path != kUsersPath) {
      if (after != before) Fault(path + " was changed");
      continue;
    }
    // Only the caller's last-read words of conferences 0..highest may differ.
    const size_t recordStart = static_cast<size_t>(user) * UserRecord::kSize;
    const int highest = LastConferenceIndex(w.ctx);
    for (size_t i = 0; i < before.size(); ++i) {
      if (after[i] == before[i]) continue;
      bool allowed = false;
      if (i >= recordStart && i < recordStart + UserRecord::kSize) {
        const size_t at = i - recordStart;
        if (at >= static_cast<size_t>(UserRecord::kConfOffset)) {
          const size_t rel = at - UserRecord::kConfOffset;
          allowed = rel / 3 <= static_cast<size_t>(highest) && rel % 3 != 2;
        }
      }
      if (!allowed) Fault("USERS.DAT byte " + std::to_string(i) + " was changed");
    }
    // A save writes every last-read word as the visit left it.
    if (recordStart + UserRecord::kSize <= after.size() &&
        after.compare(recordStart, UserRecord::kSize, before, recordStart, UserRecord::kSize) != 0) {
      UserRecord saved;
      std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(recordStart), UserRecord::kSize,
                  saved.raw.begin());
      for (int c = 0; c <= highest; ++c)
        if (saved.LastReadMsg(c) != w.ctx.conferences.LastRead[c])
          Fault("the saved last-read word of conference " + std::to_string(c) +
                " differs from the visit's");
    }
  }
}

void CheckExitCode(const std::optional<int>& code) {
  if (!code) return;
  // 0 for every end the program takes itself, 255 for the break key, an error
  // number (1-255) for a fatal I/O error.
  if (*code < 0 || *code > 255) Fault("exit code " + std::to_string(*code));
}

}  // namespace tovrix::fuzz
