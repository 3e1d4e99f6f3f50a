// Turns the bytes a terminal (or a pipe) sends for keys into PC key codes: plain
// bytes, or an extended key as its scan code. Pure logic, fed with the time each
// chunk arrived, so that a lone ESC can be told from the start of a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tovrix {

// PC scan codes of the extended keys.
namespace scan {
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                  kPgDn = 81, kIns = 82, kDel = 83;
constexpr uint8_t kF1 = 59;  // F1-F10 are 59-68
}  // namespace scan

struct Key {
  uint8_t code = 0;
  bool extended = false;  // code is a scan code, delivered as 0 then code
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // How long an ESC (or an unfinished sequence) waits for the rest.
  static constexpr uint64_t kSequenceWaitMs = 50;

  // From a pipe a line ends in LF; there a lone LF is Enter.
  explicit KeyDecoder(bool lfIsEnter = false) : lfIsEnter_(lfIsEnter) {}

  void Feed(const uint8_t* bytes, size_t n, uint64_t nowMs);
  void Feed(const std::string& bytes, uint64_t nowMs) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMs);
  }
  // Settles held bytes whose wait is over (a lone ESC becomes the key 27).
  void Tick(uint64_t nowMs);
  // The input has ended: whatever is held is settled now.
  void Finish();

  bool HasKey() const { return !keys_.empty(); }
  Key TakeKey();
  // Bytes are held back waiting for the rest of a sequence.
  bool Holding() const { return !held_.empty(); }
  // Something held waits for its time (a lone ESC, an unfinished sequence), and
  // when Tick settles it.
  bool WaitsOnTime() const { return hold_ != Hold::None; }
  uint64_t SettlesAtMs() const { return heldSinceMs_ + kSequenceWaitMs; }

 private:
  enum class Hold { None, Esc, Csi, Ss3, Utf8, Skip };
  void Byte(uint8_t b, uint64_t nowMs);
  void Plain(uint8_t b);
  void EndCsi(uint8_t final);
  void EndSs3(uint8_t final);
  void Release();  // the held bytes turn out to be plain keys
  void Push(uint8_t code) { keys_.push_back(Key{code, false}); }
  // An extended key: a 0, then its scan code.
  void PushExtended(uint8_t scan) { keys_.push_back(Key{scan, true}); }

  bool lfIsEnter_;
  bool afterCr_ = false;
  Hold hold_ = Hold::None;
  std::string held_;
  uint64_t heldSinceMs_ = 0;
  unsigned utf8Need_ = 0;
  char32_t utf8Cp_ = 0;
  std::deque<Key> keys_;
};

}  // namespace tovrix
