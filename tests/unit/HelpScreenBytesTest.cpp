/*
 * Runs the help screen for a remote caller in a fake world and compares the complete byte stream
 * with one literal, from the first clear to the second prompt frame. The expected bytes without
 * colour are made from that same literal by WithoutColours, so a change of wording is entered once
 * and holds for both runs. Because the comparison is exact, an extra cursor move or a repeated
 * colour change fails it too.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/EnterPrompts.h"
#include "tests/support/FakeWorld.h"

namespace tovrix {
namespace {

// Every byte the caller receives for the help screen and two frames of its
// flashing prompt, in colour. Written out row by row so that a change shows
// where it is.
const std::string kHelpInColour =
    std::string("\x1b[2J\x1b[1;1H") +
    "\x1b[0m\x1b[1;33mTovrix v1.6  \x1b[0m\x1b[0;35m\xF0\x1b[0m\x1b[1;37m  Help/Information        "
    "\x1b[0m\x1b[1;36m(c) \x1b[0m\x1b[1;31mTovrix\x1b[0m\x1b[1;36m developers\x1b[0m\x1b[1;32m.\r\n" +
    "\x1b[0m\x1b[0;37m" + std::string(79, '\xC4') + "\r\n" +
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mUp/Down/Home/End\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m...\x1b[0m\x1b[0;36mmove around.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mSpace\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..............\x1b[0m\x1b[0;36mjoin/resign from a conference.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mEnter\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..............\x1b[0m\x1b[0;36menter your last read message status.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mG\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mgoto conference number.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mU\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mtoggle display of conference number.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mI\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mdisplay information about the conference (if available).\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mK\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mkeyword search.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mN\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36msearch again for keyword (next).\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mL\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mtoggle display of last message in conference.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mO\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mscroll lock; for non-standard terminals.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mQ\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mquit; done browsing.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32mR\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..................\x1b[0m\x1b[0;36mredraw screen.\r\n"
    "\x1b[0m\x1b[0;32m[\x1b[0m\x1b[1;32m1/2/3\x1b[0m\x1b[0;32m]\x1b[0m\x1b[1;30m..............\x1b[0m\x1b[0;36mlow/medium/high detail level.\r\n"
    "\r\n"
    "\x1b[0m\x1b[1;37mNotes:\r\n"
    "\x1b[0m\x1b[1;30m\xFE \x1b[0m\x1b[1;31mThe detail level is set according to your VORN settings. The most common\r\n"
    "  level whatsoever is medium.\r\n"
    "\x1b[0m\x1b[0;37m\xFE \x1b[0m\x1b[1;31mIf you think the browser runs slow, try a lower detail level; the speed-\r\n"
    "  difference between high and medium detail levels are dramatic.\r\n"
    "\x1b[0m\x1b[1;37m\xFE \x1b[0m\x1b[1;31mIdeas for improvement, comments, etc, are gladly accepted.\r\n"
    "\x1b[24;34H\x1b[0m\x1b[1;37m|\x1b[0m\x1b[0;30m (Enter) \x1b[0m\x1b[1;37m|"
    "\x1b[24;34H\x1b[0m\x1b[1;37m|\x1b[0m\x1b[0;30m (Enter) \x1b[0m\x1b[1;37m|";

// The bytes without their colour changes (a reset and a colour, "\x1b[0m\x1b[1;33m").
std::string WithoutColours(const std::string& bytes) {
  // The pattern runs into the start of the sequence behind the reset, so the clear and the cursor
  // moves, which have no reset before them, stay in the result.
  const std::string reset = "\x1b[0m\x1b[";
  std::string out;
  size_t from = 0;
  for (size_t at = bytes.find(reset); at != std::string::npos; at = bytes.find(reset, from)) {
    out += bytes.substr(from, at - from);
    // The pattern is 6 bytes long, so the search for 'm' starts behind the reset's own 'm'. For a
    // change at 0 such as "\x1b[0m\x1b[1;33m" it is found at 10 and copying resumes at 11. Each
    // match needs its closing 'm': without one, npos + 1 is 0 and the scan starts over.
    from = bytes.find('m', at + reset.size()) + 1;
  }
  // What follows the last change; bytes without a change come back whole.
  return out + bytes.substr(from);
}

std::string HelpAsSent(bool ansiOn) {
  // A new world for each call keeps the first run's bytes and clock out of the second.
  FakeWorld w;
  w.GoRemote();
  w.ctx.display.AnsiOn = ansiOn;
  w.ctx.colours.EnterFlash = 1;
  w.port.Receive("\r", 25);  // Enter during the first frame's pause: two frames
  ShowHelp(w.ctx);
  // ShowHelp comes back after the Enter has been read, so the screen and both frames are in here.
  return w.port.Sent();
}

TEST(HelpScreen, TheCallerGetsExactlyTheseBytes) {
  EXPECT_EQ(HelpAsSent(true), kHelpInColour);
  // Without colour the caller gets the same screen with no colour changes in it.
  EXPECT_EQ(HelpAsSent(false), WithoutColours(kHelpInColour));
}

}  // namespace
}  // namespace tovrix
