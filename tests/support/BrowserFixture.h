// A board of conferences on the fake platform, set up the way the command loop
// finds it: conference list built, working arrays loaded, session values set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserState.h"
#include "tests/support/FakeWorld.h"

namespace tovrix {

// One conference of the test board, listed in the order given.
struct TestConference {
  std::string name;
  uint8_t flags = 0;
  bool member = true;
  uint16_t lastRead = 0;           // the user record's last-read word (members only)
  bool write = true;               // AccessWrite in the caller's entry
  std::vector<uint16_t> messages;  // the index file's words; empty = empty file
  int number = -1;                 // conference number; -1 = its list position
};

struct BrowserOptions {
  uint8_t pageLength = 24;
  bool ansi = true;         // AnsiOn
  uint8_t detailLevel = 0;  // 0 = as the session run picks (2 with colour, else 1)
  bool showConfNumbers = true;
  bool showLastMsg = false;
  bool remote = true;  // an open fake port; false = local mode
};

// n conferences with varied names, flags and memberships: every third one a
// non-member, every fifth read-only, flags cycling through the flag words.
std::vector<TestConference> SampleConferences(int n);

class BrowserWorld {
 public:
  explicit BrowserWorld(const std::vector<TestConference>& confs,
                        const BrowserOptions& options = {});
  BrowserWorld(const BrowserWorld&) = delete;
  BrowserWorld& operator=(const BrowserWorld&) = delete;

  FakeWorld w;
  Context& ctx;
  Browser browser{ctx};
  ListCursor& cur = browser.cursor;

  static constexpr const char* kHostDir = "C:\\HOST";
  std::string IndexPath(int conference) const;

  const ScreenModel& screen() const { return w.screen(); }
  std::string Row(int row) const { return w.screen().RowText(row); }
  // Columns first..last (1-based, inclusive) of a screen row.
  std::string Cols(int row, int first, int last) const;
  // Everything sent to the caller since the last call (or since the set-up).
  std::string TakeSent();

 private:
  size_t sentMark_ = 0;
};

// A world on the heap, for tests that build many.
std::unique_ptr<BrowserWorld> MakeBrowserWorld(const std::vector<TestConference>& confs,
                                               const BrowserOptions& options = {});

}  // namespace tovrix
