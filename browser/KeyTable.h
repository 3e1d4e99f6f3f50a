// The browser's keys: what each does, and what it leaves of a pending arrow-key
// sequence from the caller's terminal.
#pragma once

#include <cstdint>
#include <span>

namespace tovrix {

// The start of an arrow-key sequence received so far: nothing, ESC, or ESC "[".
enum class KeyPrefix : uint8_t { Empty, Esc, Csi };

// Which pending prefix a row of the table applies under.
enum class Under : uint8_t { Any, Esc, NotEsc, Csi, NotCsi };

enum class KeyAction : uint8_t {
  None,
  CursorUp,
  CursorDown,
  Home,
  End,
  Help,
  Keyword,
  Goto,
  SearchNext,
  EditLastRead,
  JoinOrResign,
  Info,
  ToggleLastMsg,
  ToggleConfNumbers,
  ScrollLock,
  Redraw,
  Level1,
  Level2,
  Level3,
  Quit,
};

// The prefix after the key has acted.
enum class Then : uint8_t {
  Unchanged,
  Empty,
  Esc,
  Csi,
  EmptyFromLevel1,  // emptied only when the detail level was 1 before the key
};

struct KeyRule {
  uint8_t key;  // after upper-casing
  Under under;
  KeyAction action;
  Then then;
  // The key as the help screen names it, or null where the help screen does not
  // name it: the parts of an arrow sequence, and the help key itself.
  const char* helpName;
};

// Every row of the table. A key with two rows has them under prefixes that do not
// overlap, so the one that applies is the one that acts.
std::span<const KeyRule> KeyTable();

// The row for a key under a prefix; null when the key is not in the table, which
// then does nothing and leaves the prefix as it is.
const KeyRule* FindKeyRule(uint8_t key, KeyPrefix prefix);

// The prefix after a row has acted; `wasLevel1` is the detail level before it.
KeyPrefix PrefixAfter(const KeyRule& rule, KeyPrefix before, bool wasLevel1);

}  // namespace tovrix
