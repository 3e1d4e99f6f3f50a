// The sysop's keyboard on standard input: a terminal in raw mode, or a pipe or file
// whose bytes are keys (a lone LF there is Enter). Ctrl-C is the break key while it
// is enabled: on a terminal through SIGINT, from a pipe as the byte 3; a SIGINT sent
// by kill counts the same. Once the keyboard is put back, SIGINT is ignored.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <deque>

#include "platform/Platform.h"
#include "platform/unix/KeyDecoder.h"

namespace tovrix {

class UnixKeyboard : public Keyboard {
 public:
  // fd < 0: there is no local keyboard.
  explicit UnixKeyboard(int fd);
  ~UnixKeyboard() override;
  UnixKeyboard(const UnixKeyboard&) = delete;
  UnixKeyboard& operator=(const UnixKeyboard&) = delete;

  // Catches SIGINT and, on a terminal, switches to raw mode. Any display that sets
  // terminal modes of its own must have done so before.
  void Start();
  // The terminal modes found at construction (valid when IsTerminal()).
  bool IsTerminal() const { return tty_; }
  const termios& SavedModes() const { return saved_; }

  bool KeyPressed() override;
  bool KeyQueued() const override { return pendingScan_ >= 0 || !keys_.empty(); }
  void NoteNoInput() override { nothingWaiting_ = true; }
  uint8_t ReadKey() override;
  void SetBreakEnabled(bool enabled) override;
  bool TakeBreak() override;
  int WaitFd() const override { return fd_ >= 0 && !eof_ ? fd_ : -1; }
  int KeyDueMs() const override;
  void Restore() override;

 private:
  void Pump();
  void ApplyModes();

  int fd_;
  bool tty_ = false;
  bool eof_ = false;
  bool started_ = false;
  bool raw_ = false;
  bool breakEnabled_ = true;
  bool sigintCaught_ = false;
  unsigned resumesSeen_ = 0;
  termios saved_{};
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  int pendingScan_ = -1;
  // Set by a wait on stdin that timed out: the next pump skips its poll. An idle
  // loop then costs one system call less a pass.
  bool nothingWaiting_ = false;
};

}  // namespace tovrix
