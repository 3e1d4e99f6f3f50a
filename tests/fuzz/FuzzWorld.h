// What every fuzz target shares: the fake platform with an end to every run, a
// reader that splits the input bytes, and the key-stream format.
//
// A run must end by itself whatever the input is. The program waits for keys for
// ever in the browser, so once the key stream has run out and a few simulated
// seconds have passed without input, the caller's carrier goes (remote visit) or
// the run stops with InputExhausted (local visit, where there is no carrier).
// A program still running long after its carrier went is a fault and aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "terminal/FileMessages.h"
#include "tests/support/FakeWorld.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::fuzz {

// The key stream ran out in a local visit: a normal end of the run.
struct InputExhausted {};

// Simulated idle time after the last key before the run is ended.
constexpr uint64_t kIdleEndMs = 5000;
// Time a program may still take after losing its carrier before it counts as hung.
constexpr uint64_t kAfterCarrierLossMs = 10 * 60 * 1000;
// The most simulated time the key stream's delays may add up to.
constexpr uint64_t kMaxScheduledDelayMs = 10 * 60 * 1000;

// Key-stream control bytes; every other byte is a key.
constexpr uint8_t kKeyLiteral = 0xFB;   // the next byte is a key, whatever it is
constexpr uint8_t kKeyBreak = 0xFC;     // a Ctrl-C on the local keyboard
constexpr uint8_t kKeyDelay = 0xFD;     // next byte d: later keys come d * 100 ms later
constexpr uint8_t kKeySwitch = 0xFE;    // later keys from the other side (caller/local)

// Reads an input front to back; past the end every read yields zeros/empty.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A block of at most maxLen bytes, its length in the next two bytes (little endian).
  std::string Block(size_t maxLen);
  std::string Rest();
  bool AtEnd() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The writer's side of ByteReader::Block, for the seed generator.
std::string BlockBytes(const std::string& bytes);

class FuzzClock : public FakeClock {
 public:
  void Pause(unsigned ms) override;
  bool WaitForInput(std::span<const int> fds, unsigned ms) override;
  std::function<void()> onTick;
  // Only the idle waits of the key loops, where the visit's state is whole.
  std::function<void()> onIdleWait;

 private:
  void Tick() {
    if (onTick) onTick();
  }
};

class FuzzKeyboard : public FakeKeyboard {
 public:
  explicit FuzzKeyboard(FakeClock& clock) : FakeKeyboard(clock), clock_(clock) {}
  bool TakeBreak() override;
  std::optional<uint64_t> breakAtMs;

 private:
  FakeClock& clock_;
};

class FuzzWorld {
 public:
  FuzzWorld();
  FuzzWorld(const FuzzWorld&) = delete;
  FuzzWorld& operator=(const FuzzWorld&) = delete;

  FuzzClock clock;
  FakeFileSystem files{clock};
  FakePort port{clock};
  FuzzKeyboard keyboard{clock};
  Console console;
  FakeDiagnosticLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  FileMessages fileMessages{ctx};

  // Queues the key stream (see the control bytes above); keys go to the caller
  // first when toCaller, else to the local keyboard.
  void ScheduleKeys(std::string_view stream, bool toCaller);
  // Puts the board's files below hostDir ("C:\\BBS"), and TX.CFG beside the program.
  void InstallBoard(const BoardBuilder& board, const std::string& hostDir,
                    const std::string& cfgName = "VORN.CFG");
  // Runs a part of the program. The exit code when it ended the program, nothing
  // when it returned or ran out of input; anything else is a fault and aborts.
  std::optional<int> Run(const std::function<void()>& part);

  // Runs an action once simulated time has reached atMs (checked at every wait).
  void At(uint64_t atMs, std::function<void()> action);

  bool carrierDropped = false;

 private:
  void OnTick();
  std::vector<std::pair<uint64_t, std::function<void()>>> actions_;
  std::optional<uint64_t> idleSinceMs_;
  uint64_t startMs_ = 0;
  uint64_t droppedAtMs_ = 0;
};

// Aborts with a message: the fuzzer reports it as a crash with this input.
[[noreturn]] void Fault(const std::string& what);

}  // namespace tovrix::fuzz
