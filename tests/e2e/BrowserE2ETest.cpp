// The browser driven through the real binary: the caller on a pseudo-terminal, the
// host's files on disk, every byte the caller receives checked against the screen
// the rows, header and colour rules describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::e2e {
namespace {

const std::string kProbe = "\x1b[6n\b\b\b\b";
const std::string kWarning =
    "\r\n\r\n\r\nWarning - The system did not detect an ANSI terminal!\r\n"
    "Proceed anyway (Enter=Y)? ";
const std::string kClear = "\x1b[2J\x1b[1;1H";

// ---- the caller's view, built from the drawing rules -------------------------

std::string Fg(int colour) {
  static const char* const kCodes[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35",
                                         "0;33", "0;37", "1;30", "1;34", "1;32", "1;36",
                                         "1;31", "1;35", "1;33", "1;37"};
  return std::string("\x1b[0m\x1b[") + kCodes[colour] + "m";
}

std::string At(int col, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string Rule(int n) { return std::string(static_cast<size_t>(n), static_cast<char>(196)); }

std::string Fit(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  s.back() = ' ';
  return s;
}

std::string Right5(unsigned v) {
  std::string s = std::to_string(v);
  return std::string(5 - s.size(), ' ') + s;
}

struct Conf {
  uint8_t number;
  std::string name;
  uint8_t flags;
  bool member;
  uint16_t lastRead;
  bool write;
  std::string flagsText;  // as the row shows it
};

// Colours at detail level 2 with the built-in settings.
constexpr int kCursor = 15, kMember = 13, kNonMember = 5;

const std::vector<Conf>& Board() {
  static const std::vector<Conf> confs = {
      {0, "General", 0, true, 3, true, "R/W"},
      {1,
       "Bl\x86"
       "b\x91r og \x9Bl",
       FlagMail, false, 0, true, "Non-member"},
      {2, "Sysop news", FlagMail | FlagObligatory, true, 12, false, "Read only, Mail, Obligatory"},
  };
  return confs;
}

// A row after its marker and colour; a last-read of kNotMember shows the dash.
std::string Row(const std::string& name, const std::string& flags, uint16_t lastRead) {
  const bool member = lastRead != kNotMember;
  return Fit(name, 31) + Fit(flags, 35) + (member ? Fit(Right5(lastRead), 6) : Fit("  - ", 6)) +
         "\b/Off\x1b[K\r" + Fg(kCursor);
}

std::string Position(int p, int row) {
  std::string digits = std::to_string(p);
  digits.insert(0, 3 - digits.size(), '0');
  return At(71, 3) + Fg(2) + digits + At(1, row) + Fg(kCursor);
}

// The window with the cursor on position `cursor`, as the browser draws it whole.
std::string Window(size_t cursor) {
  std::string s = At(1, 4);
  const auto& confs = Board();
  for (size_t p = 0; p < confs.size(); ++p) {
    const Conf& c = confs[p];
    const int colour = c.member ? kMember : kNonMember;
    const int row = 4 + static_cast<int>(p);
    if (p > 0) s += "\n";
    if (p == cursor)
      s += Position(static_cast<int>(p), row) + ">" + Fg(colour);
    else
      s += Fg(colour) + " ";
    s += Row(c.name, c.flagsText, c.member ? c.lastRead : kNotMember);
  }
  for (int row = 4 + static_cast<int>(confs.size()); row <= 24; ++row) s += "\r\n\x1b[K";
  s += At(1, 4 + static_cast<int>(cursor));
  return s;
}

std::string FirstScreen() {
  std::string s = kClear;
  const char* const entries[][2] = {{"Up/Dn", "Move, "}, {"Space", "Join/Res, "},
                                    {"Enter", "Edit, "}, {"I", "Info, "},
                                    {"H", "Help, "},     {"Q", "Quit"}};
  bool first = true;
  for (const auto& e : entries) {
    s += Fg(2) + (first ? " [" : "[") + Fg(10) + e[0] + Fg(2) + "]" + Fg(3) + "=" + Fg(11) + e[1];
    first = false;
  }
  s += "\r\n";
  s +=
      Fg(12) + " Conference name                Conference flags                   Last rd/msg\r\n";
  s += Fg(15) + Rule(56) + Fg(15) + Rule(13);
  s += Fg(8) + "[   " + Fg(3) + "/" + Fg(2) + "002" + Fg(8) + "]";
  return s + Window(0);
}

// ---- the board on disk --------------------------------------------------------

class BrowserE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    BoardBuilder b;
    b.host.SetComPort(1);
    b.host.SetLineSpeed(9600);
    b.host.SetHostDir(dir.path());
    b.host.SetNodeNumber(1);
    UserRecord& u = b.AddUser("Test Caller");
    u.SetScreenLength(24);
    u.SetAnsiColour(1);
    u.SetHideConfNumbers(0);
    for (const Conf& c : Board()) {
      const std::vector<uint16_t> messages = {1, 2, 20};
      b.AddConference(c.number, c.name, c.flags, &messages);
      u.SetLastReadMsg(c.number, c.member ? c.lastRead : kNotMember);
      u.SetAccess(c.number, static_cast<uint8_t>(AccessOpen | (c.write ? AccessWrite : 0)));
    }
    ASSERT_LE(dir.path().size(), 60u) << "the host directory must fit its record field";
    b.WriteTo(dir.path());
  }

  Options Remote() const {
    Options o;
    o.args = {dir / "VORN.CFG", "0"};
    o.program = dir / "tovrix";  // no TX.CFG beside it: the built-in colours
    return o;
  }

  uint16_t SavedLastRead(int conference) const {
    const std::string users = ReadFileBytes(dir / "USERS.DAT");
    const size_t at = static_cast<size_t>(UserRecord::kConfOffset + 3 * conference);
    if (users.size() < at + 2) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(users[at]) |
                                 (static_cast<uint8_t>(users[at + 1]) << 8));
  }

  // Answers the probe and waits for the whole first screen.
  void StartAnswered(Process& p) {
    ASSERT_TRUE(p.WaitCaller(kProbe)) << p.Local();
    p.SendCaller("\x1b[24;1R");
    ASSERT_TRUE(p.WaitCaller(FirstScreen())) << Escaped(p.Caller());
    p.Settle(200);
  }

  // Sends keys as the caller's terminal does and returns every byte the browser
  // answers with, once the line has been quiet for a while (waiting for `expected`
  // first, when given).
  static std::string Answer(Process& p, const std::string& keys, const std::string& expected = "") {
    const size_t mark = p.Caller().size();
    p.SendCaller(keys);
    if (!expected.empty()) p.WaitCaller(expected, 5000, mark);
    p.Settle(300);
    return p.Caller().substr(mark);
  }

  static std::string Escaped(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) {
      if (ch == 27)
        out += "<ESC>";
      else if (ch == '\r')
        out += "<CR>";
      else if (ch == '\n')
        out += "<LF>\n";
      else if (ch == '\b')
        out += "<BS>";
      else if (ch < 32 || ch > 126)
        out += "<" + std::to_string(ch) + ">";
      else
        out += static_cast<char>(ch);
    }
    return out;
  }

  TempDir dir;
};

TEST_F(BrowserE2E, AnsweredProbeGivesTheFirstScreenByteForByte) {
  Process p(Remote());
  StartAnswered(p);
  EXPECT_EQ(Escaped(p.Caller()), Escaped(kProbe + FirstScreen()));
  p.SendCaller("Q");
  EXPECT_EQ(p.Wait(), 0);
  const std::string caller = p.Caller();
  EXPECT_EQ(caller.substr(caller.size() - kClear.size()), kClear) << "the end clears the screen";
  EXPECT_EQ(caller.find("Save changes"), std::string::npos) << "nothing changed, nothing asked";
}

TEST_F(BrowserE2E, UnansweredProbeWarnsAndYProceeds) {
  Process p(Remote());
  ASSERT_TRUE(p.WaitCaller(kProbe + kWarning)) << Escaped(p.Caller());
  p.SendCaller("Y\r");
  ASSERT_TRUE(p.WaitCaller(FirstScreen())) << Escaped(p.Caller());
  p.Settle(200);
  EXPECT_EQ(Escaped(p.Caller()), Escaped(kProbe + kWarning + "Y\r\n" + FirstScreen()));
  p.SendCaller("Q");
  EXPECT_EQ(p.Wait(), 0);
}

TEST_F(BrowserE2E, UnansweredProbeDeclinedEnds) {
  Process p(Remote());
  ASSERT_TRUE(p.WaitCaller(kProbe + kWarning)) << Escaped(p.Caller());
  p.SendCaller("N\r");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Caller().find("Conference name"), std::string::npos);
}

TEST_F(BrowserE2E, DownJoinAndSave) {
  Process p(Remote());
  StartAnswered(p);

  // Down at detail level 2: only the marker moves.
  size_t mark = p.Caller().size();
  p.SendCaller("\x1b[B");
  const std::string down = " \r\x1b[1B" + Position(1, 5) + ">\r";
  ASSERT_TRUE(p.WaitCaller(down, 5000, mark)) << Escaped(p.Caller().substr(mark));
  p.Settle(200);
  EXPECT_EQ(Escaped(p.Caller().substr(mark)), Escaped(down));

  // Space joins the non-member: its row is redrawn in full, the cursor moves on.
  mark = p.Caller().size();
  p.SendCaller(" ");
  const Conf& joined = Board()[1];
  const std::string join =
      Fg(kMember) + " " + Row(joined.name, "R/W, Mail", 0) + "\x1b[1B" + Position(2, 6) + ">\r";
  ASSERT_TRUE(p.WaitCaller(join, 5000, mark)) << Escaped(p.Caller().substr(mark));
  p.Settle(200);
  EXPECT_EQ(Escaped(p.Caller().substr(mark)), Escaped(join));

  // Q asks to save; Enter means yes.
  p.SendCaller("Q");
  ASSERT_TRUE(p.WaitCaller("Save changes", 5000, mark)) << Escaped(p.Caller().substr(mark));
  p.Settle(200);
  p.SendCaller("\r");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(SavedLastRead(1), 0) << "joined with last-read 0";
  EXPECT_EQ(SavedLastRead(0), 3);
  EXPECT_EQ(SavedLastRead(2), 12);
}

TEST_F(BrowserE2E, TodaysKeysAsTmuxSendsThem) {
  Process p(Remote());
  StartAnswered(p);

  // End and Home in their VT220 forms: the whole window, cursor on the last or first.
  EXPECT_EQ(Escaped(Answer(p, "\x1b[4~", Window(2))), Escaped(Window(2)));
  EXPECT_EQ(Escaped(Answer(p, "\x1b[1~", Window(0))), Escaped(Window(0)));
  // Delete and F1 do nothing at all: no detail level, no scroll lock, no help.
  EXPECT_EQ(Escaped(Answer(p, "\x1b[3~")), "");
  EXPECT_EQ(Escaped(Answer(p, "\x1bOP")), "");
  // Nor do they leave a prefix behind: Down in application mode is Down.
  const std::string down = " \r\x1b[1B" + Position(1, 5) + ">\r";
  EXPECT_EQ(Escaped(Answer(p, "\x1bOB", down)), Escaped(down));

  // Backspace, sent as DEL, in the goto prompt: 2, Backspace, 0 goes to position 0.
  const std::string prompt = Answer(p, "G", "]");
  ASSERT_NE(prompt.find("Enter conference #:"), std::string::npos) << Escaped(prompt);
  EXPECT_EQ(Escaped(Answer(p, "2", "2")), "2");
  EXPECT_EQ(Escaped(Answer(p, "\x7f", "\b \b")), Escaped("\b \b"));
  const std::string went = Answer(p, "0\r", Position(0, 4));
  EXPECT_EQ(went.rfind("0\r\n", 0), 0u) << Escaped(went);
  EXPECT_NE(went.find(Position(0, 4)), std::string::npos) << Escaped(went);
  EXPECT_EQ(went.find("Too high"), std::string::npos) << Escaped(went);

  p.SendCaller("Q");
  EXPECT_EQ(p.Wait(), 0);
}

TEST_F(BrowserE2E, KeysSplitOnASlowLine) {
  Process p(Remote());
  StartAnswered(p);
  // End byte by byte as a 1200 bps line delivers it. A loaded machine may hold
  // this process back between two bytes for longer than the door waits after an
  // ESC (50 ms), and the door then rightly takes the bytes as keys of their own:
  // that try is not the case under test, and End is sent again.
  size_t mark = p.Caller().size();
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 10) << "never sent End with gaps below the door's ESC wait";
    mark = p.Caller().size();
    auto last = std::chrono::steady_clock::now();
    auto longest = std::chrono::steady_clock::duration::zero();
    for (char c : std::string("\x1b[4~")) {
      p.SendCaller(std::string(1, c));
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, now - last);
      last = now;
      usleep(8500);
    }
    if (longest < std::chrono::milliseconds(40)) break;
    p.Settle(300);
  }
  ASSERT_TRUE(p.WaitCaller(Window(2), 5000, mark)) << Escaped(p.Caller().substr(mark));
  p.Settle(300);
  EXPECT_EQ(Escaped(p.Caller().substr(mark)), Escaped(Window(2)));

  // A lone ESC is a key of its own once nothing follows it: ESC, a pause, then
  // "[" and "A" still make Up, as the browser reads ESC "[" "A" typed one by one.
  mark = p.Caller().size();
  p.SendCaller("\x1b");
  usleep(300000);
  p.SendCaller("[A");
  const std::string up = " \r\x1b[1A" + Position(1, 5) + ">\r";
  ASSERT_TRUE(p.WaitCaller(up, 5000, mark)) << Escaped(p.Caller().substr(mark));
  p.Settle(300);
  EXPECT_EQ(Escaped(p.Caller().substr(mark)), Escaped(up));
  p.SendCaller("Q");
  EXPECT_EQ(p.Wait(), 0);
}

// A sequence typed by hand (Alt-[, or a paste, then a key a moment later) is the
// browser's keys one by one under its prefix rules, while a terminal's key, sent
// whole, is still the key. Each pause below waits for what the first bytes did on
// screen, which can only happen once the door has handed them on as typed keys.
TEST_F(BrowserE2E, ASequenceTypedByHandKeepsTheBrowsersPrefixRules) {
  Process p(Remote());
  StartAnswered(p);
  const std::string down = " \r\x1b[1B" + Position(1, 5) + ">\r";
  const std::string help = "join/resign from a conference.";
  const std::string second = "b\x91r og";  // the name on the cursor's row

  // ESC [ 1 ~ at once: Home, and the detail level stays 2 (the window is drawn in
  // its colours).
  ASSERT_EQ(Escaped(Answer(p, "\x1b[B", down)), Escaped(down));
  EXPECT_EQ(Escaped(Answer(p, "\x1b[1~", Window(0))), Escaped(Window(0)));

  // ESC [ 3 together: "3" is detail level 3, which redraws the cursor's row and
  // keeps the prefix; H after it is then Home.
  ASSERT_EQ(Escaped(Answer(p, "\x1b[B", down)), Escaped(down));
  const std::string level3 = Answer(p, "\x1b[3", second);
  ASSERT_NE(level3.find(second), std::string::npos) << Escaped(level3);
  const std::string home = Answer(p, "H", Position(0, 4));
  EXPECT_NE(home.find(Position(0, 4)), std::string::npos) << Escaped(home);
  EXPECT_EQ(home.find(help), std::string::npos) << Escaped(home);

  // ESC [ 1 together: "1" is detail level 1, which redraws the screen and empties
  // the prefix; H after it is then help.
  const std::string level1 = Answer(p, "\x1b[1", "Conference name");
  ASSERT_NE(level1.find(kClear), std::string::npos) << Escaped(level1);
  const std::string helped = Answer(p, "H", help);
  EXPECT_NE(helped.find(help), std::string::npos) << Escaped(helped);

  p.SendCaller("\r");  // out of the help screen
  p.Settle(300);
  p.SendCaller("Q");
  EXPECT_EQ(p.Wait(), 0);
}

TEST_F(BrowserE2E, ALateProbeAnswerNeverAnswersTheWarning) {
  struct Case {
    const char* what;
    std::string inTime;  // sent as soon as the probe is seen
    std::string late;    // sent once the warning is up
  };
  const std::vector<Case> cases = {
      {"the whole report late", "", "\x1b[24;1R"},
      {"ESC in time, the rest late", "\x1b", "[24;1R"},
      {"half the report in time", "\x1b[2", "4;1R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Process p(Remote());
    ASSERT_TRUE(p.WaitCaller(kProbe)) << p.Local();
    p.SendCaller(c.inTime);
    if (c.inTime.size() > 1) {
      // ESC and "[" came in time: the probe was answered after all.
      ASSERT_TRUE(p.WaitCaller(kProbe + FirstScreen())) << Escaped(p.Caller());
      p.Settle(200);
      EXPECT_EQ(Escaped(Answer(p, c.late + "\x1b[B")),
                Escaped(" \r\x1b[1B" + Position(1, 5) + ">\r"));
    } else {
      ASSERT_TRUE(p.WaitCaller(kProbe + kWarning)) << Escaped(p.Caller());
      EXPECT_EQ(Escaped(Answer(p, c.late)), "") << "nothing typed into the answer";
      p.SendCaller("Y\r");
      ASSERT_TRUE(p.WaitCaller(FirstScreen())) << Escaped(p.Caller());
      p.Settle(200);
      EXPECT_EQ(Escaped(p.Caller()), Escaped(kProbe + kWarning + "Y\r\n" + FirstScreen()));
    }
    p.SendCaller("Q");
    EXPECT_EQ(p.Wait(), 0);
  }
}

// User plus system CPU time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= stat.size(); ++i) {
    if (i == stat.size() || stat[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += stat[i];
    }
  }
  // Fields after the name start with the state; utime and stime are the 12th and 13th.
  if (fields.size() < 13) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

TEST_F(BrowserE2E, IdleBrowserDoesNotSpin) {
  Process p(Remote());
  StartAnswered(p);
  const long before = CpuTicks(p.pid());
  ASSERT_GE(before, 0);
  p.WaitCaller("nothing comes", 2000);
  const long used = CpuTicks(p.pid()) - before;
  const long perSecond = sysconf(_SC_CLK_TCK);
  RecordProperty("idle_cpu_ticks", static_cast<int>(used));
  EXPECT_LT(used, perSecond / 5) << "CPU ticks in two idle seconds: " << used;
  p.SendCaller("Q");
  EXPECT_EQ(p.Wait(), 0);
}

TEST_F(BrowserE2E, LocalCallerQuitsFromTheKeyboard) {
  Options o = Remote();
  o.args.push_back("LOCAL");
  o.withCaller = false;
  Process p(o);
  ASSERT_TRUE(p.WaitLocal("Conference name")) << p.Local();
  p.Settle(200);
  p.SendLocal("Q");
  EXPECT_EQ(p.Wait(), 0);
}

}  // namespace
}  // namespace tovrix::e2e
