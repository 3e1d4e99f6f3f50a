// Who may borrow the caller's line from tovrix-line, against a fake process tree,
// and the tree as /proc tells it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/line/LoanDesk.h"
#include "tests/unit/LineTestSupport.h"
#include "tools/line/ProcessTree.h"

namespace tovrix::line {
namespace {

using linetest::ScratchDir;

// Who may borrow: a fake tree under host 100.
TEST(LoanDesk, OnlyOneOfTheHostsOwnAtATimeAndOnlyWhileThereIsACaller) {
  const std::map<pid_t, pid_t> parents = {{100, 50}, {101, 100}, {102, 101}, {200, 1},
                                          {5, 6},    {6, 5},     {50, 1}};
  const ParentOf parentOf = [&](pid_t pid) {
    const auto it = parents.find(pid);
    return it == parents.end() ? 0 : it->second;
  };
  struct Case {
    pid_t asker;
    pid_t lentTo;  // 0: nobody has the line
    bool callerGone;
    std::string refusal;  // empty: granted
  };
  const std::vector<Case> cases = {
      {102, 0, false, ""},
      {101, 0, false, ""},
      {100, 0, false, ""},  // the host itself
      {200, 0, false, "pid 200 was not started by the host (pid 100)"},
      {50, 0, false, "pid 50 was not started by the host (pid 100)"},    // the host's parent
      {999, 0, false, "pid 999 was not started by the host (pid 100)"},  // gone meanwhile
      {5, 0, false, "pid 5 was not started by the host (pid 100)"},  // a loop in what /proc said
      {102, 101, false, "the line is lent to pid 101 already"},
      {101, 101, false, "the line is lent to pid 101 already"},
      {102, 0, true, "the caller has hung up"},
      // An outsider learns nothing about the line.
      {200, 101, true, "pid 200 was not started by the host (pid 100)"},
  };
  for (const Case& c : cases) {
    LoanDesk desk(100, parentOf);
    if (c.lentTo != 0) desk.Lend(c.lentTo);
    const auto refusal = desk.Refusal(c.asker, c.callerGone);
    EXPECT_EQ(refusal.value_or(""), c.refusal) << "asker " << c.asker;
  }
}

TEST(ProcessTree, TheParentComesFromProcEvenWithAStrangeName) {
  ScratchDir proc;
  for (const auto& [pid, stat] : std::vector<std::pair<std::string, std::string>>{
           {"40", "40 (a b) c)) (d) S 33 40 40 0 -1"}, {"41", "41 (x) R"}, {"42", "garbage"}}) {
    std::filesystem::create_directory(proc / pid);
    std::ofstream(proc / pid + "/stat") << stat << "\n";
  }
  const std::string root = proc / "";
  EXPECT_EQ(ProcParent(40, root), 33);
  EXPECT_EQ(ProcParent(41, root), 0);
  EXPECT_EQ(ProcParent(42, root), 0);
  EXPECT_EQ(ProcParent(43, root), 0);  // not there
  EXPECT_EQ(ProcParent(getpid()), getppid());
  EXPECT_TRUE(Descends(getpid(), getppid(), [](pid_t p) { return ProcParent(p); }));
}

}  // namespace
}  // namespace tovrix::line
