#include "tests/fuzz/FuzzVisit.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "browser/InfoPager.h"
#include "browser/ListWindow.h"
#include "browser/Rows.h"
#include "hostdata/Catalogue.h"
#include "hostdata/InfoFiles.h"
#include "session/Startup.h"
#include "terminal/Screen.h"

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
      start + "K" + "NOR\r" + "N" + "N" + "Kzzzz\r" + "N" + "G" + "15\r" + "G" + "999\r" + "G\r" +
          "K\r" + "Q",
      // Information files, help, the columns and the detail levels; then no save.
      start + "I" + Repeat("\r", 6) + down + "I\r" + "H" + "\r" + "L" + "U" + "1" + down + "2" +
          down + "3" + up + "L" + "U" + " " + "Q" + "N\r",
  };
}

// The browser keeps its cursor to itself; its screen shows where it is. Whenever
// the list is on the screen (its column titles on row 2) and not empty, exactly
// one window row carries the cursor's marker.
[[noreturn]] void ScreenFault(const ScreenModel& screen, const std::string& what) {
  // The screen goes with the fault: it is what tells a wrong picture from a wrong check.
  for (int r = 1; r <= ScreenModel::kRows; ++r)
    std::fprintf(stderr, "%2d|%s\n", r, screen.RowTrimmed(r).c_str());
  Fault(what);
}

namespace {
// Looked for cell by cell: this runs at every idle wait that is not a good screen.
bool RowHas(const ScreenModel& screen, int row, std::string_view text) {
  const int last = ScreenModel::kCols - static_cast<int>(text.size()) + 1;
  for (int col = 1; col <= last; ++col) {
    size_t i = 0;
    while (i < text.size() && screen.At(col + static_cast<int>(i), row).ch == text[i]) ++i;
    if (i == text.size()) return true;
  }
  return false;
}
}  // namespace

void WatchBrowser(FuzzWorld& w) {
  static const std::string kTitles =
      " Conference name                Conference flags                   Last rd/msg";
  struct Watch {
    // Opens refused for a held file up to the last screen that was right: one
    // refused since may have put its message mid-row while the window was drawn.
    int refusalsAtLastGoodScreen = 0;
    bool namesLooked = false, controlInNames = false;
  };
  // The program that starts now is the only one watched (a run has one world and
  // starts one program at a time), so one state serves, and the hook, holding
  // only the world, is stored without an allocation.
  static Watch watch;
  watch = Watch{};
  w.clock.onIdleWait = [&w] {
    const ScreenModel& screen = w.console.Screen();
    if (w.ctx.conferences.Last == kEmptyList) return;
    // This runs at every idle wait: the cheap looks first, the dear ones only
    // for a screen that would be a fault.
    for (size_t i = 0; i < kTitles.size(); ++i)
      if (screen.At(static_cast<int>(i) + 1, 2).ch != kTitles[i])
        return;  // not the list (yet, or not now)
    const int bottom = WindowBottom(w.ctx);
    int marked = 0, outside = 0;
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      if (screen.At(1, r).ch != '>') continue;
      if (r < 4 || r > bottom) outside = r;
      ++marked;
    }
    if (marked == 1 && outside == 0) {
      watch.refusalsAtLastGoodScreen = w.files.lockRefusals;
      return;
    }
    // A name with control bytes moves the local cursor as it is written (a CR
    // there overwrites the marker), so such a screen says nothing of the cursor.
    // The names stay as they are through a visit: looked at once.
    if (!watch.namesLooked) {
      watch.namesLooked = true;
      for (int p = 0; p <= w.ctx.conferences.Last; ++p)
        for (char ch : ConfNameAt(w.ctx, static_cast<uint8_t>(p)))
          if (static_cast<unsigned char>(ch) < 0x20) watch.controlInNames = true;
    }
    if (watch.controlInNames) return;
    // Nor does one where a file another node holds was reported where the cursor
    // stood, over a row and its marker, until the next redraw. The report may be
    // gone from the screen already: written in the middle of a window being drawn
    // row after row, its line pushes the rows after it down past the window's
    // bottom, and they cover it.
    for (int r = 1; r <= ScreenModel::kRows; ++r)
      if (RowHas(screen, r, "Sharing violation on ")) return;
    if (w.files.lockRefusals > watch.refusalsAtLastGoodScreen) return;
    if (outside)
      ScreenFault(screen,
                  "the cursor's marker on row " + std::to_string(outside) + ", outside the window");
    ScreenFault(screen, std::to_string(marked) + " rows carry the cursor's marker");
  };
}

std::optional<int> RunProgramWith(FuzzWorld& w, uint16_t user, bool local) {
  WatchBrowser(w);
  w.ctx.args = {kCfgPath, std::to_string(user)};
  if (local) w.ctx.args.push_back("local");
  return w.Run([&] { RunProgram(w.ctx); });
}

bool RunStartUp(FuzzWorld& w, uint16_t user, bool local) {
  w.files.stopAtOpenText = kTxCfgPath;
  // The terminal's answer to the probe; the probe reads only its first two bytes.
  if (!local) w.port.Receive("\x1b[");
  const std::optional<int> code = RunProgramWith(w, user, local);
  w.files.stopAtOpenText.reset();
  CheckExitCode(code);
  return w.stopped;
}

namespace {

// Every listed conference is a real one and open to the caller, and the list
// follows the display order.
void CheckList(Context& ctx) {
  const uint8_t listed = ctx.conferences.Last;
  if (listed == kEmptyList) return;
  const int last = LastConferenceIndex(ctx);
  if (listed > last) Fault("more positions listed than the display order has");
  int q = 0;
  for (int p = 0; p <= listed; ++p) {
    const uint8_t c = ConfAt(ctx, static_cast<uint8_t>(p));
    if (c >= kConfCount) Fault("conference number " + std::to_string(c) + " listed");
    if ((ctx.user.Access(c) & AccessOpen) == 0 && ctx.userNumber != 0)
      Fault("conference " + std::to_string(c) + " listed that the caller may not open");
    while (q <= last && ctx.host.ConfOrder(q) != c) ++q;
    if (q > last) Fault("the list does not follow the display order");
    ++q;
  }
}

}  // namespace

void BrowseCatalogue(FuzzWorld& w, bool showLast) {
  Context& ctx = w.ctx;
  CallerDisplay& d = ctx.display;
  CheckExitCode(w.Run([&] {
    // The rest of the session's start, as it goes on after TX.CFG.
    d.DetailLevel = d.AnsiOn ? 2 : 1;
    d.AnsiConfirmed = true;
    d.ShowLastMsg = showLast;
    BuildConfList(ctx);
    CheckList(ctx);
    LoadWorkingArrays(ctx);
    const uint8_t last = ctx.conferences.Last;
    if (last == kEmptyList) return;
    const uint8_t positions[3] = {0, static_cast<uint8_t>(last / 2), last};
    for (int i = 0; i < 3; ++i) {
      const uint8_t row = static_cast<uint8_t>(4 + i);
      MoveTo(ctx, 1, row);
      DrawRow(ctx, positions[i], row, i == 0 ? Marker::Cursor : Marker::None);
    }
    FindInfoFile(ctx, "BL" + std::to_string(ConfAt(ctx, 0)) + "C0");
  }));
}

void CheckFilesAfterVisit(FuzzWorld& w, uint16_t user) {
  const std::string usersKey = w.files.TreePath(kUsersPath);
  for (const std::string& key : w.files.Written())
    if (key != usersKey) Fault(key + " was written");
  if (w.files.Written().count(usersKey) == 0) return;
  const std::string* atStart = w.AtStart(kUsersPath);
  if (!atStart) return;  // made anew: it held nothing to keep
  const std::string& before = *atStart;
  const FakeFileSystem::File* file = w.files.Find(kUsersPath);
  if (!file) Fault("USERS.DAT went away");
  const std::string& after = file->bytes;
  if (after.size() != before.size()) Fault("USERS.DAT changed its length");

  // Only the caller's last-read words of conferences 0..highest may differ: the
  // bytes around the caller's entries in one comparison each, the entries one by one.
  const size_t recordStart = static_cast<size_t>(user) * UserRecord::kSize;
  const int highest = LastConferenceIndex(w.ctx);
  const size_t entries = std::min(before.size(), recordStart + UserRecord::kConfOffset);
  const size_t entriesEnd = std::min(before.size(), recordStart + UserRecord::kSize);
  const auto firstChange = [&](size_t from, size_t to) {
    if (std::memcmp(before.data() + from, after.data() + from, to - from) == 0) return;
    while (before[from] == after[from]) ++from;
    Fault("USERS.DAT byte " + std::to_string(from) + " was changed");
  };
  firstChange(0, entries);
  firstChange(entriesEnd, before.size());
  for (size_t i = entries; i < entriesEnd; ++i) {
    if (after[i] == before[i]) continue;
    const size_t rel = i - (recordStart + UserRecord::kConfOffset);
    if (rel / 3 > static_cast<size_t>(highest) || rel % 3 == 2)
      Fault("USERS.DAT byte " + std::to_string(i) + " was changed");
  }
  // A save writes the words the visit changed; nothing else writes the file here,
  // so every last-read word on disk is as the visit left it.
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

void CheckExitCode(const std::optional<int>& code) {
  if (!code) return;
  // 0 for every end the program takes itself, 255 for the break key, an error
  // number (1-255) for a fatal I/O error.
  if (*code < 0 || *code > 255) Fault("exit code " + std::to_string(*code));
}

}  // namespace tovrix::fuzz
