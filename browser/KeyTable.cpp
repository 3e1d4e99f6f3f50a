#include "browser/KeyTable.h"

#include "terminal/Keys.h"

namespace tovrix {

namespace {

// The prefix is emptied by "[" without an ESC before it, by the arrow letters A,
// B, H and K after ESC "[", by H alone (help), by I and by 1, and by 2 and 3 when
// they leave detail level 1. ESC starts a prefix and "[" after ESC extends it.
// Every other key, and every key not in the table, leaves it as it is, so a
// prefix stays pending across them.
constexpr KeyRule kRules[] = {
    {kKeyEsc, Under::Any, KeyAction::None, Then::Esc, nullptr},
    {'[', Under::Esc, KeyAction::None, Then::Csi, nullptr},
    {'[', Under::NotEsc, KeyAction::None, Then::Empty, nullptr},
    {'A', Under::Csi, KeyAction::CursorUp, Then::Empty, "Up"},
    {'B', Under::Csi, KeyAction::CursorDown, Then::Empty, "Down"},
    {'H', Under::Csi, KeyAction::Home, Then::Empty, "Home"},
    {'H', Under::NotCsi, KeyAction::Help, Then::Empty, nullptr},
    {'K', Under::Csi, KeyAction::End, Then::Empty, "End"},
    {'K', Under::NotCsi, KeyAction::Keyword, Then::Unchanged, "K"},
    {'G', Under::Any, KeyAction::Goto, Then::Unchanged, "G"},
    {'N', Under::Any, KeyAction::SearchNext, Then::Unchanged, "N"},
    {'\r', Under::Any, KeyAction::EditLastRead, Then::Unchanged, "Enter"},
    {' ', Under::Any, KeyAction::JoinOrResign, Then::Unchanged, "Space"},
    {'I', Under::Any, KeyAction::Info, Then::Empty, "I"},
    {'L', Under::Any, KeyAction::ToggleLastMsg, Then::Unchanged, "L"},
    {'U', Under::Any, KeyAction::ToggleConfNumbers, Then::Unchanged, "U"},
    {'O', Under::Any, KeyAction::ScrollLock, Then::Unchanged, "O"},
    {'R', Under::Any, KeyAction::Redraw, Then::Unchanged, "R"},
    {'1', Under::Any, KeyAction::Level1, Then::Empty, "1"},
    {'2', Under::Any, KeyAction::Level2, Then::EmptyFromLevel1, "2"},
    {'3', Under::Any, KeyAction::Level3, Then::EmptyFromLevel1, "3"},
    {'Q', Under::Any, KeyAction::Quit, Then::Unchanged, "Q"},
};

bool Applies(Under under, KeyPrefix prefix) {
  switch (under) {
    case Under::Any: return true;
    case Under::Esc: return prefix == KeyPrefix::Esc;
    case Under::NotEsc: return prefix != KeyPrefix::Esc;
    case Under::Csi: return prefix == KeyPrefix::Csi;
    case Under::NotCsi: return prefix != KeyPrefix::Csi;
  }
  return false;
}

}  // namespace

std::span<const KeyRule> KeyTable() { return kRules; }

const KeyRule* FindKeyRule(uint8_t key, KeyPrefix prefix) {
  for (const KeyRule& rule : kRules) {
    if (rule.key == key && Applies(rule.under, prefix)) return &rule;
  }
  return nullptr;
}

KeyPrefix PrefixAfter(const KeyRule& rule, KeyPrefix before, bool wasLevel1) {
  switch (rule.then) {
    case Then::Unchanged: return before;
    case Then::Empty: return KeyPrefix::Empty;
    case Then::Esc: return KeyPrefix::Esc;
    case Then::Csi: return KeyPrefix::Csi;
    case Then::EmptyFromLevel1: return wasLevel1 ? KeyPrefix::Empty : before;
  }
  return before;
}

}  // namespace tovrix
