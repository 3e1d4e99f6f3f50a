// The caller's keys as today's terminals send them, turned into the forms the
// browser knows. Home and End come as ESC [1~ / ESC [4~ (and their other forms), the
// arrows in application mode as ESC O A-D, Backspace as DEL; every other editing or
// function key, a modified key, a paste marker or a terminal's report comes as a
// sequence whose bytes the browser would take for commands. This sits on the
// caller's input after the telnet and character-set layers:
//   - Home and End become ESC [H and ESC [K, ESC O A-D become ESC [A-D;
//   - ESC [A, [B, [C, [D, [H and [K pass as they are;
//   - every other complete sequence is removed whole;
//   - DEL becomes BS;
//   - a lone ESC is still a key once nothing has followed it for kEscWaitMs, and
//     so is the start of a sequence (ESC [ 3, say) that nothing finishes within
//     that time of its last byte: its bytes are handed on as typed keys, for the
//     browser's own prefix rules. A terminal sends a whole sequence within
//     milliseconds; a pause like that is a person typing.
// While the program waits for a report it asked for, bytes pass exactly as they
// came. Pure logic: the time each byte was read is passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace tovrix {

class RemoteKeyTranslator {
 public:
  // How long a held ESC, or a held start of a sequence, waits for its next byte.
  // The widest gap inside a sequence is one byte time of the
  // slowest line: 33 ms at 300 bps (8 ms at 1200, 4 ms at 2400); a UART's receive
  // FIFO hands over its rest after four character times of silence (17 ms at
  // 2400), a USB adapter after its 16 ms latency timer. tmux writes a key whole
  // even when its own terminal split it, and a telnet client passes a split on
  // with the gap it had. 50 ms keeps a slow line's splits together; a lone ESC
  // has no visible effect in the browser, so the wait costs the caller nothing.
  static constexpr uint64_t kEscWaitMs = 50;
  static constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();
  // Longer than any key or report a terminal sends; a longer run is noise.
  static constexpr size_t kMaxSequence = 32;

  RemoteKeyTranslator() { keys_.reserve(2 * kMaxSequence); }

  // One byte from the caller, read at nowMs. The keys it completes are queued.
  void Take(uint8_t byte, uint64_t nowMs);
  // A look found nothing more to read: held bytes whose wait is over become keys.
  void Poll(uint64_t nowMs) {
    if (nowMs >= DueMs()) DeliverHeld();
  }
  // When held bytes fall due without further input; kNoDeadline when nothing
  // waits on time. (The rest of a sequence whose start went out raw, or was
  // dropped, is removed whenever it comes.)
  uint64_t DueMs() const {
    return state_ != State::Idle && !discard_ ? lastAtMs_ + kEscWaitMs : kNoDeadline;
  }

  bool HasKey() const { return next_ < keys_.size(); }
  uint8_t NextKey();

  // While on, every byte passes unchanged and at once (the answer to a request of
  // ours). A sequence still unfinished when it goes off loses the rest of its bytes,
  // so a report that arrives in part later never acts as keys.
  void PassRaw(bool on);
  // The input is being thrown away: queued keys and held bytes go, and a sequence
  // in progress loses the rest of its bytes as well.
  void Drop();

 private:
  enum class State : uint8_t {
    Idle,
    Esc,        // ESC, waiting for what follows
    Csi,        // ESC [ and its parameters
    Ss3,        // ESC O
    LinuxFkey,  // ESC [ [, the Linux console's F1-F5: one letter follows
    Mouse,      // ESC [ M and its three raw bytes
  };

  void Step(uint8_t byte, uint64_t nowMs);
  void Plain(uint8_t byte, uint64_t nowMs);
  bool Hold(uint8_t byte);
  void EndCsi(uint8_t final);
  void EndSs3(uint8_t final);
  void Abort(uint8_t byte, uint64_t nowMs);
  void Reset();
  void DeliverHeld();
  void Emit(uint8_t key);
  void EmitCsi(uint8_t final);

  State state_ = State::Idle;
  // The sequence's bytes went out raw, or were thrown away: what is left of it is
  // removed, whatever it turns out to be.
  bool discard_ = false;
  bool raw_ = false;
  uint8_t held_[kMaxSequence] = {};
  size_t length_ = 0;  // bytes of the sequence so far (held only when not discarded)
  uint8_t mouseLeft_ = 0;
  uint64_t lastAtMs_ = 0;  // when the last byte of the held sequence came
  std::string keys_;
  size_t next_ = 0;
};

}  // namespace tovrix
