/*
 * Builds a test board in memory, puts its files into the fake file system and fills a visit's
 * context from it, so that a browser can run without a real host. The order counts: host and user
 * records go into the context only after the loop has finished them, and the conference list and
 * working arrays are loaded last, from that context. Tests then read the screen by columns and
 * take the sent bytes piece by piece.
 */
#include "tests/support/BrowserFixture.h"

#include "hostdata/Catalogue.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix {

std::vector<TestConference> SampleConferences(int n) {
  static const uint8_t kFlagCycle[] = {0,
                                       FlagMail,
                                       FlagPrivate,
                                       FlagInfo,
                                       FlagInfo | FlagPrivate,
                                       FlagAlias,
                                       FlagObligatory,
                                       FlagMail | FlagAlias | FlagObligatory};
  static const char* const kWords[] = {
      "General", "Programming talk", "Amiga", "Sysops only - the back room", "Buy & sell", "Music"};
  std::vector<TestConference> out;
  // The cycles of 6, 8, 3 and 5 run against each other, so combinations vary. For i = 5: "Music
  // 5", FlagAlias, no member (5 % 3 is 2), last read 35, write access, messages {6, 55}.
  for (int i = 0; i < n; ++i) {
    TestConference c;
    c.name = std::string(kWords[i % 6]) + " " + std::to_string(i);
    c.flags = kFlagCycle[i % 8];
    c.member = i % 3 != 2;
    c.lastRead = static_cast<uint16_t>(i * 7);
    c.write = i % 5 != 4;
    c.messages = {static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i * 10 + 5)};
    out.push_back(c);
  }
  return out;
}

BrowserWorld::BrowserWorld(const std::vector<TestConference>& confs, const BrowserOptions& options)
    : ctx(w.ctx) {
  BoardBuilder board;
  board.host.SetHostDir(kHostDir);
  board.AddUser("SYSOP");
  UserRecord& user = board.AddUser("Test Caller");  // record 1, the caller
  for (size_t i = 0; i < confs.size(); ++i) {
    const TestConference& c = confs[i];
    const uint8_t number = static_cast<uint8_t>(c.number < 0 ? static_cast<int>(i) : c.number);
    if (number >= kConfCount) {
      // The host has no name or flags for such a number; only its display entry.
      board.host.SetConfOrder(board.displayCount, number);
      // Set before the count goes up, so it is the position just filled.
      board.host.SetLastConference(static_cast<uint8_t>(board.displayCount));
      ++board.displayCount;
      board.SetMessages(number, c.messages);
    } else {
      board.AddConference(number, c.name, c.flags, &c.messages);
      // A non-member gets the marker whatever lastRead says.
      user.SetLastReadMsg(number, c.member ? c.lastRead : kNotMember);
      user.SetAccess(number, static_cast<uint8_t>(AccessOpen | (c.write ? AccessWrite : 0)));
    }
  }
  for (const auto& [name, bytes] : board.files)
    w.files.Put(std::string(kHostDir) + "\\" + name, bytes);
  // Made after the loop, so that the last-read and access words set there are in it.
  w.files.Put(std::string(kHostDir) + "\\USERS.DAT", board.UsersDat());

  ctx.host = board.host;
  ctx.user = user;
  if (options.remote) {
    w.GoRemote();
  } else {
    ctx.line.LocalMode = true;
  }
  ctx.userNumber = 1;
  CallerDisplay& d = ctx.display;
  d.AnsiConfirmed = true;
  d.PageLength = options.pageLength;
  d.AnsiOn = options.ansi;
  d.ScrollAllowed = true;
  d.ShowLastMsg = options.showLastMsg;
  d.ShowConfNumbers = options.showConfNumbers;
  d.DetailLevel = options.detailLevel != 0 ? options.detailLevel : (options.ansi ? 2 : 1);
  BuildConfList(ctx);
  LoadWorkingArrays(ctx);
  cur.Current = 0;
  cur.CursorRow = 4;
  sentMark_ = w.port.Sent().size();
}

std::string BrowserWorld::IndexPath(int conference) const {
  return std::string(kHostDir) + "\\MINDEX." + ConfNumberText(static_cast<unsigned>(conference));
}

std::string BrowserWorld::Cols(int row, int first, int last) const {
  // Columns 3 to 5 become substr(2, 3). A first column beyond the row's end plus one makes substr
  // throw.
  return Row(row).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

std::string BrowserWorld::TakeSent() {
  const std::string all = w.port.Sent();
  // The mark lies past the end when the port's record has become shorter: with mark 40 and 12
  // bytes held, all 12 count as new.
  if (sentMark_ > all.size()) sentMark_ = 0;
  std::string fresh = all.substr(sentMark_);
  sentMark_ = all.size();
  return fresh;
}

std::unique_ptr<BrowserWorld> MakeBrowserWorld(const std::vector<TestConference>& confs,
                                               const BrowserOptions& options) {
  return std::make_unique<BrowserWorld>(confs, options);
}

}  // namespace tovrix
