#include "browser/KeyTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terminal/EnterPrompts.h"
#include "terminal/Keys.h"
#include "tests/support/FakeWorld.h"
#include "visit/Text.h"

namespace tovrix {
namespace {

// The keys as the help screen shows them: the labels between the brackets of its
// key rows, "Up/Down/Home/End" counting as four names.
std::multiset<std::string> NamesOnTheHelpScreen() {
  FakeWorld w;
  w.ctx.line.LocalMode = true;
  w.keyboard.Type("\r");
  ShowHelp(w.ctx);
  std::multiset<std::string> names;
  for (int row = 1; row <= 24; ++row) {
    const std::string text = w.screen().RowTrimmed(row);
    if (text.empty() || text[0] != '[') continue;
    const std::string label = text.substr(1, text.find(']') - 1);
    size_t from = 0;
    for (size_t slash = label.find('/'); slash != std::string::npos;
         slash = label.find('/', from)) {
      names.insert(label.substr(from, slash - from));
      from = slash + 1;
    }
    names.insert(label.substr(from));
  }
  return names;
}

TEST(KeyTable, TheHelpScreenNamesEveryKeyAndNoOther) {
  const std::multiset<std::string> onScreen = NamesOnTheHelpScreen();
  ASSERT_FALSE(onScreen.empty());

  std::multiset<std::string> inTable;
  for (const KeyRule& rule : KeyTable()) {
    // A lower-case key would never arrive: the loop upper-cases first.
    EXPECT_EQ(UpperAscii(rule.key), rule.key) << static_cast<int>(rule.key);
    if (rule.helpName != nullptr) inTable.insert(rule.helpName);
  }
  // Multisets: a name given to two rows, or shown twice, fails too.
  EXPECT_EQ(inTable, onScreen);
}

TEST(KeyTable, OnlyTheSequencePartsAndTheHelpKeyGoUnnamed) {
  // ESC and "[" are the start of the caller's arrow keys, named by the arrows;
  // the help screen does not list the key that shows it.
  std::vector<std::pair<uint8_t, KeyAction>> unnamed;
  for (const KeyRule& rule : KeyTable()) {
    if (rule.helpName == nullptr) unnamed.emplace_back(rule.key, rule.action);
  }
  std::sort(unnamed.begin(), unnamed.end());
  const std::vector<std::pair<uint8_t, KeyAction>> expected = {{kKeyEsc, KeyAction::None},
                                                               {'H', KeyAction::Help},
                                                               {'[', KeyAction::None},
                                                               {'[', KeyAction::None}};
  EXPECT_EQ(unnamed, expected);
}

}  // namespace
}  // namespace tovrix
