// A three-conference board in a temporary directory, and the start of a remote
// visit by its caller (user 1) up to the first screen of the list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::e2e {

constexpr uint16_t kCaller = 1;

// Conference 0 "General" (member, read up to 3), 1 "Second" (not a member),
// 2 "Third" (member, read up to 2; messages 1 and 8).
// The host's records name hostDir as the host directory.
inline BoardBuilder MakeSmallBoard(const std::string& hostDir) {
  BoardBuilder b;
  b.host.SetComPort(1);
  b.host.SetLineSpeed(38400);
  b.host.SetHostDir(hostDir);
  b.host.SetInfoDir(hostDir + "/INFO");
  b.host.SetAltInfoDir(hostDir + "/ALTINFO");
  b.host.SetNodeNumber(3);
  const std::vector<uint16_t> first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<uint16_t> second = {1, 2, 3, 4, 5};
  const std::vector<uint16_t> third = {1, 8};
  b.AddConference(0, "General", 0, &first);
  b.AddConference(1, "Second", 0, &second);
  b.AddConference(2, "Third", 0, &third);

  UserRecord& sysop = b.AddUser("SYSOP");
  sysop.SetScreenLength(24);
  UserRecord& u = b.AddUser("Test Caller");
  u.SetScreenLength(24);
  u.SetAnsiColour(1);
  for (int c = 0; c < 3; ++c) u.SetAccess(c, AccessOpen | AccessWrite);
  u.SetLastReadMsg(0, 3);
  u.SetLastReadMsg(2, 2);
  // Bytes the program never interprets, to show they come back untouched.
  for (int i = 300; i < 340; ++i) u.raw[i] = static_cast<uint8_t>(i * 7);
  return b;
}
inline BoardBuilder MakeSmallBoard(const TempDir& dir) { return MakeSmallBoard(dir.path()); }

// Starts the caller's visit and returns once the list is on the caller's screen.
inline void StartVisit(Process& p) {
  ASSERT_TRUE(p.WaitCaller("\x1b[6n")) << p.Local();
  p.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(p.WaitCaller("Third")) << p.Local();
  // The loop discards what the caller typed before the list was complete.
  p.Settle(300);
}

// The first key after StartVisit, one the program answers on the caller's screen:
// a key that came before the list's loop took the line is dropped with what was
// typed early (on a loaded machine the list can be quiet before that), so it is
// sent again until an answer comes.
inline void FirstKey(Process& p, const std::string& key) {
  for (int i = 0; i < 10; ++i) {
    const size_t before = p.Caller().size();
    p.SendCaller(key);
    if (p.WaitCallerGrows(before, 1000)) {
      p.Settle(250);
      return;
    }
  }
  ADD_FAILURE() << "the program never answered the first key";
}

// Sends keys and waits until the program has answered them.
inline void Keys(Process& p, const std::string& keys) {
  p.SendCaller(keys);
  p.Settle(250);
}

}  // namespace tovrix::e2e
