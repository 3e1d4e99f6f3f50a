// Whole visits pinned byte for byte: what the caller receives and what the local
// screen shows each time the program waits for a key. A change to any drawing
// code that alters either screen shows here, however small.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/SessionRun.h"
#include "tests/support/BrowserFixture.h"
#include "tests/support/PrintableBytes.h"
#include "tests/support/ProgramEnd.h"

namespace tovrix {
namespace {

uint64_t Fnv1a(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string ScreenImage(const ScreenModel& s) {
  std::string out;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      out += static_cast<char>(s.At(col, row).ch);
      out += static_cast<char>(s.At(col, row).attr);
    }
  out += static_cast<char>(s.CursorX());
  out += static_cast<char>(s.CursorY());
  return out;
}

struct Visit {
  const char* name;
  uint8_t ansiColour;             // the user record's colour switch
  const char* txCfg;              // the program directory's TX.CFG, or none
  std::vector<std::string> keys;  // each arrives on its own, well after the last
  size_t sentLength;
  uint64_t sentHash;
  uint64_t screensHash;  // the local screen before each key and at the end
};

TEST(ScreenBytes, WholeVisitsAsBefore) {
  const std::string down = "\x1b[B", up = "\x1b[A", end = "\x1b[K", home = "\x1b[H";
  const std::vector<Visit> visits = {
      {"first screen", 1, nullptr, {"Q"}, 2940, 11762325010375859787ull, 16665896554575732696ull},
      {"level switches",
       1,
       nullptr,
       {down, "3", "1", "2", "3", "1", "3", "Q"},
       13478,
       11988828634798886342ull,
       395668517904056128ull},
      {"colour visit",
       1,
       nullptr,
       {down,  down, up,   "U",    "U",       "3", down,        "2",   "O", end,
        "O",   end,  home, "K",    "amiga\r", "N", "G",         "5\r", "G", "99\r",
        "\r",  down, "\r", "10\r", "L",       "R", " ",         "1",   "N", "G",
        "7\r", up,   "G",  "8\r",  "\r",      "K", "nothing\r", "2",   "Q", "Y\r"},
       26418,
       18371250484436496809ull,
       15554763174100014261ull},
      {"steady errors",
       1,
       "ERROR_FADING=0\r\nERROR_COLOR=12\r\n",
       {"G", "99\r", down, down, "\r", "N", "Q"},
       3423,
       11564786676466478675ull,
       13648545493347888183ull},
      {"caller without colour",
       0,
       nullptr,
       {down, "K", "music\r", "N", "G", "x\r", "3", up, "O", end, "Q"},
       6816,
       6329924524059202342ull,
       1651923121113905471ull},
  };
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.name);
    BrowserWorld b(SampleConferences(40));
    b.ctx.user.SetAnsiColour(v.ansiColour);
    b.ctx.user.SetScreenLength(24);
    b.ctx.programPath = "C:\\DOOR\\TOVRIX";
    if (v.txCfg) b.w.files.Put("C:\\DOOR\\TX.CFG", v.txCfg);
    b.w.port.ClearSent();
    b.w.port.Receive("\x1b[24;1R");
    uint64_t at = 10000;
    for (const std::string& k : v.keys) {
      b.w.port.Receive(k, at);
      at += 10000;
    }

    // The local screen as it stands once the program has taken every key that has
    // come and sits waiting for the next: the last such look before each key wins,
    // so waits within a piece of drawing (or more or fewer of them) do not count.
    std::map<size_t, std::string, std::greater<>> settled;
    b.w.clock.Watch(&settled, [&]() -> std::optional<uint64_t> {
      const std::optional<uint64_t> next = b.w.port.NextReceiveAtMs();
      if (next && *next > b.w.clock.nowMs)
        settled[b.w.port.ReceivePending()] = ScreenImage(b.screen());
      return std::nullopt;
    });
    EXPECT_EQ(testing::ExitCodeOf([&] { RunSession(b.ctx); }), 0);
    b.w.clock.Unwatch(&settled);
    settled[0] = ScreenImage(b.screen());

    uint64_t screensHash = Fnv1a("");
    for (const auto& [pending, image] : settled) screensHash = Fnv1a(image, screensHash);
    const std::string sent = b.w.port.Sent();
    EXPECT_EQ(b.w.port.ReceivePending(), 0u) << "every key was taken";
    EXPECT_EQ(sent.size(), v.sentLength);
    EXPECT_EQ(Fnv1a(sent), v.sentHash) << Printable(sent);
    EXPECT_EQ(screensHash, v.screensHash) << settled.size() << " screens";
  }
}

}  // namespace
}  // namespace tovrix
