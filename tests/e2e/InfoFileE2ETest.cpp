#include <string>

#include "tests/e2e/SmallBoard.h"

namespace tovrix::e2e {
namespace {

TEST(InfoFileE2ETest, PagedWithEnterThenTheListComesBack) {
  TempDir dir;
  BoardBuilder board = MakeSmallBoard(dir);
  // The caller has colour, so the GR variant in the second directory is chosen over
  // the plain one in the first.
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "Info line " + std::to_string(i) + "\r\n";
  board.files["ALTINFO/BL0C0.GR"] = text;
  board.files["INFO/BL0C0"] = "plain\r\n";
  board.WriteTo(dir.path());
  const std::string users = ReadFileBytes(dir / "USERS.DAT");

  Options o;
  o.args = {dir / "VORN.CFG", std::to_string(kCaller)};
  Process p(o);
  StartVisit(p);

  size_t mark = p.Caller().size();
  p.SendCaller("i");
  ASSERT_TRUE(p.WaitCaller("Info line 23\n\r", 5000, mark)) << p.Caller().substr(mark);
  // The Enter prompt animates, so the output never goes quiet: wait half a second.
  p.Settle(500, 500);
  // The first page stops after 23 lines and waits for Enter.
  EXPECT_EQ(p.Caller().find("Info line 24", mark), std::string::npos);
  EXPECT_EQ(p.Caller().find("plain", mark), std::string::npos);
  EXPECT_NE(p.Local().find("Info line 23"), std::string::npos);

  p.SendCaller("\r");
  ASSERT_TRUE(p.WaitCaller("Info line 30\n\r", 5000, mark));
  p.Settle(500, 500);
  // After the last line the Enter wait comes once more before the list is redrawn.
  const size_t afterText = p.Caller().size();
  p.SendCaller("\r");
  ASSERT_TRUE(p.WaitCaller("Third", 5000, afterText)) << p.Caller().substr(afterText);
  p.Settle(300);

  p.SendCaller("q");
  EXPECT_EQ(p.Wait(), 0) << p.Local();
  // Nothing was changed, so nothing was asked or written.
  EXPECT_EQ(p.Caller().find("Save changes"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "USERS.DAT"), users);
}

}  // namespace
}  // namespace tovrix::e2e
