// What a caller can type at a prompt: from the line only 7-bit keys, however the
// caller's terminal encodes its letters; from the sysop's keyboard the code page's
// letters too.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

TEST(CallerKeysE2E, NordicLettersReachThePromptOnlyFromTheLocalKeyboard) {
  const std::string ae = "\xc3\xa6";  // æ in UTF-8
  struct Case {
    const char* name;
    bool remote;
    std::string charset;  // TOVRIX_CALLER_CHARSET, empty for the default
    std::string typed;    // at the keyword prompt, Enter included
    bool letterShown;     // the prompt echoes the æ
  };
  const Case cases[] = {
      {"remote, UTF-8 terminal", true, "utf-8", ae + "{Th\r", false},
      {"remote, code-page terminal", true, "", "\x91{Th\r", false},
      {"local keyboard", false, "", ae + "Th\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    Options o;
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    if (!c.remote) o.args.push_back("LOCAL");
    o.withCaller = c.remote;
    if (!c.charset.empty()) o.env["TOVRIX_CALLER_CHARSET"] = c.charset;
    Process p(o);
    if (c.remote) {
      StartVisit(p);
      p.SendCaller("K");
      ASSERT_TRUE(p.WaitCaller("Keyword: ")) << p.Caller();
    } else {
      ASSERT_TRUE(p.WaitLocal("Third")) << p.Local();
      p.Settle(300);
      p.SendLocal("K");
      ASSERT_TRUE(p.WaitLocal("Keyword: ")) << p.Local();
    }
    p.Settle(200);
    const size_t callerMark = p.Caller().size(), localMark = p.Local().size();
    c.remote ? p.SendCaller(c.typed) : p.SendLocal(c.typed);
    p.Settle(300);
    // "Th" was taken either way, and found "Third".
    const std::string& screen = c.remote ? p.Caller() : p.Local();
    const size_t mark = c.remote ? callerMark : localMark;
    EXPECT_NE(screen.find("Th", mark), std::string::npos) << screen.substr(mark);
    EXPECT_EQ(p.Local().find(ae, localMark) != std::string::npos, c.letterShown)
        << p.Local().substr(localMark);
    if (c.remote) {
      EXPECT_EQ(p.Caller().find(ae, callerMark), std::string::npos);
      EXPECT_EQ(p.Caller().find('{', callerMark), std::string::npos);
      p.SendCaller("Q");
    } else {
      p.SendLocal("Q");
    }
    EXPECT_EQ(p.Wait(), 0) << p.Local();
  }
}

// Arrows, Home and End typed in the middle of a keyword type nothing, from the
// caller's terminal and from the sysop's: the answer is the letters alone, and the
// search finds "Third".
TEST(CallerKeysE2E, ArrowsAtAPromptLeaveTheAnswerClean) {
  const std::string keys = "\x1b[D\x1b[C\x1b[A\x1b[B\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOA";
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local keyboard");
    TempDir dir;
    MakeSmallBoard(dir).WriteTo(dir.path());
    Options o;
    o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
    if (!remote) o.args.push_back("LOCAL");
    o.withCaller = remote;
    Process p(o);
    auto send = [&](const std::string& bytes) {
      remote ? p.SendCaller(bytes) : p.SendLocal(bytes);
    };
    auto screen = [&]() -> const std::string& { return remote ? p.Caller() : p.Local(); };
    if (remote) {
      StartVisit(p);
    } else {
      ASSERT_TRUE(p.WaitLocal("Third")) << p.Local();
      p.Settle(300);
    }
    send("K");
    ASSERT_TRUE(remote ? p.WaitCaller("Keyword: ") : p.WaitLocal("Keyword: ")) << screen();
    p.Settle(200);
    const size_t mark = screen().size();
    send("Th" + keys + "i" + keys + "r\r");
    // The echo is the four letters and the line end, and the cursor row then
    // shows the conference found.
    ASSERT_TRUE(remote ? p.WaitCaller("Thir\r\n", 5000, mark) : p.WaitLocal("Thir\r\n", 5000, mark))
        << screen().substr(mark);
    EXPECT_EQ(screen().substr(mark, 6), "Thir\r\n");
    send("Q");
    EXPECT_EQ(p.Wait(), 0) << p.Local();
  }
}

}  // namespace
}  // namespace tovrix::e2e
