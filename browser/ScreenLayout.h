// Where the browser's screen puts things (columns and rows counted from 1).
#pragma once

#include <cstdint>
#include <string>

namespace tovrix::layout {

// Rows.
constexpr uint8_t kRuleRow = 3;       // the rule, the status field, the prompts, the indicators
constexpr uint8_t kWindowTopRow = 4;  // the list window runs from here to the page length

// Row 3, left to right.
constexpr int kRuleWidth = 56;               // columns 1-56 before the indicators
constexpr uint8_t kKeywordEntryColumn = 11;  // the keyword prompt's entry field
constexpr int kKeywordPromptWidth = 22;
constexpr uint8_t kGotoEntryColumn = 22;  // the goto prompt's entry field
constexpr int kGotoPromptWidth = 26;
constexpr uint8_t kSaveAnswerColumn = 26;  // the save question's answer cell
constexpr uint8_t kScrollIndicatorColumn = 57;
constexpr int kScrollIndicatorWidth = 13;
constexpr uint8_t kSyncingColumn = 58;  // "[Syncing...]" inside the indicator
constexpr uint8_t kCounterBoxColumn = 70;
constexpr int kCounterBoxWidth = 9;
constexpr uint8_t kPositionDigitsColumn = 71;  // the cursor's position in the counter box

// A conference row.
constexpr uint8_t kNameColumn = 2;
constexpr uint8_t kLastReadColumn = 68;
constexpr uint8_t kHighMsgColumn = 74;

// n characters of the rule (CP437 horizontal line).
inline std::string Rule(int n) { return std::string(n > 0 ? static_cast<size_t>(n) : 0, '\xC4'); }

}  // namespace tovrix::layout
