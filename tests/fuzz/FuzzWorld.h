// What every fuzz target shares: the fake platform, built once and reset before
// every run, an end to every run, a reader that splits the input bytes, and the
// key-stream format.
//
// A run must end by itself whatever the input is, and should end as soon as the
// input has nothing more to say. Once the key stream is spent and the program
// waits for a key that will never come (it has looked twice and found none), the
// caller's carrier goes at its next wait (remote visit) or the run stops with
// InputExhausted (local visit, where there is no carrier).
// A program still running long after its carrier went is a fault and aborts.
//
// The fakes' clock is simulated, so a wait costs only the passes the program makes
// through its loop. While nothing can happen, an idle wait goes on to the next
// thing that can: a key's arrival, a scheduled action, the break key or the next
// second (the line editor counts seconds). The program sees what it would have
// seen waiting pass by pass, only in fewer passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "platform/fake/FakePlatform.h"
#include "terminal/FileMessages.h"
#include "tools/board/BoardBuilder.h"

namespace tovrix::fuzz {

// The key stream ran out in a local visit: a normal end of the run.
struct InputExhausted {};
// The program got as far as the target wanted it to: a normal end of the run.
struct StopRun {};

// Time a program may still take after losing its carrier before it counts as hung.
constexpr uint64_t kAfterCarrierLossMs = 10 * 60 * 1000;
// The most simulated time the key stream's delays may add up to.
constexpr uint64_t kMaxScheduledDelayMs = 10 * 60 * 1000;

// Key-stream control bytes; every other byte is a key.
constexpr uint8_t kKeyLiteral = 0xFB;  // the next byte is a key, whatever it is
constexpr uint8_t kKeyBreak = 0xFC;    // a Ctrl-C on the local keyboard
constexpr uint8_t kKeyDelay = 0xFD;    // next byte d: later keys come d * 100 ms later
constexpr uint8_t kKeySwitch = 0xFE;   // later keys from the other side (caller/local)

// Reads an input front to back; past the end every read yields zeros/empty.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A block of at most maxLen bytes, its length in the next two bytes (little endian).
  std::string Block(size_t maxLen);
  std::string Rest();
  // The same bytes in place, valid as long as the input is.
  std::string_view RestView();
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
  // The earliest time anything can change for a program that waits.
  std::function<uint64_t()> nextEventMs;

 private:
  void Tick() {
    if (onTick) onTick();
  }
};

// Fakes that tell the world when the program looked for a key.
class FuzzPort : public FakePort {
 public:
  using FakePort::FakePort;
  int PortGet(int port, int ticks) override;
  std::function<void()> onPoll;
};

class FuzzKeyboard : public FakeKeyboard {
 public:
  explicit FuzzKeyboard(FakeClock& clock) : FakeKeyboard(clock), clock_(clock) {}
  bool KeyPressed() override;
  bool TakeBreak() override;
  std::optional<uint64_t> breakAtMs;
  std::function<void()> onPoll;
  // True when a look for a key that finds none should find an Enter instead.
  std::function<bool()> enterInstead;

 private:
  FakeClock& clock_;
};

class FuzzFileSystem : public FakeFileSystem {
 public:
  using FakeFileSystem::FakeFileSystem;
  int OpenText(const std::string& dosPath, FileId& id) override;
  // Opening this text file throws StopRun: the target has what it came for.
  std::optional<std::string> stopAtOpenText;
};

// A part of the program to run, taken by reference for the length of the call:
// a std::function would allocate for any lambda that holds more than two
// references, and every run passes a few.
class Part {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, Part>>>
  Part(F&& f)  // implicit, as the std::function it stands for
      : object_(&f), call_([](void* o) { (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}
  void operator()() const { call_(object_); }

 private:
  void* object_;
  void (*call_)(void*);
};

// What the program logs, taken as a log that writes takes it; nothing in a run
// reads it back, so only the latest line is kept (for TOVRIX_FUZZ_TRACE), in
// room that stays from run to run.
class FuzzLog : public DiagnosticLog {
 public:
  void SetVisit(unsigned n, unsigned u) override {
    node = n;
    user = u;
  }
  void Event(const std::string& text) override { last.assign(text); }
  void Reset() {
    node = user = 0;
    last.clear();
  }
  unsigned node = 0, user = 0;
  std::string last;
};

class FuzzWorld {
 public:
  FuzzWorld();
  FuzzWorld(const FuzzWorld&) = delete;
  FuzzWorld& operator=(const FuzzWorld&) = delete;

  FuzzClock clock;
  FuzzFileSystem files{clock};
  FuzzPort port{clock};
  FuzzKeyboard keyboard{clock};
  Console console;
  FuzzLog log;
  Context ctx{Platform{files, port, console, keyboard, clock, log}};
  FileMessages fileMessages{ctx};

  // Puts the board's files below hostDir ("C:\\BBS"), and TX.CFG beside the program.
  void InstallBoard(const BoardBuilder& board, const std::string& hostDir,
                    const std::string& cfgName = "VORN.CFG");
  // The files as they are now become what every run starts from.
  void Snapshot() {
    files.Snapshot();
    inSnapshot_.clear();
  }
  // Everything as a run starts: the files as at the snapshot, the port, keyboard,
  // clock and screen as new, a fresh Context, no hooks or scheduled actions.
  void Reset();

  // Queues the key stream (see the control bytes above); keys go to the caller
  // first when toCaller, else to the local keyboard. The delays add up to at most
  // maxDelayMs.
  void ScheduleKeys(std::string_view stream, bool toCaller,
                    uint64_t maxDelayMs = kMaxScheduledDelayMs);
  // Puts other bytes (or none: removes the file) in place of a file for this run,
  // and keeps them: what the program writes over it is judged against them
  // (AtStart). A file the program only reads can simply be put. The bytes go into
  // the file found and into a copy this world keeps from run to run, so a target
  // that replaces the same file every run allocates nothing for it.
  void Replace(const std::string& path, std::optional<std::string_view> bytes);
  // A file as this run started with it, or nullptr when it had none.
  const std::string* AtStart(const std::string& path) const;

  // Runs a part of the program. The exit code when it ended the program, nothing
  // when it returned, ran out of input or reached stopAtOpenText; anything else
  // is a fault and aborts.
  std::optional<int> Run(Part part);
  // The last Run ended at stopAtOpenText.
  bool stopped = false;

  // Runs an action once simulated time has reached atMs (checked at every wait).
  void At(uint64_t atMs, std::function<void()> action);

  // Once the keys are spent, the local keyboard has an Enter whenever the
  // program looks, instead of the run ending: for parts that wait for Enter.
  bool enterWhenSpent = false;
  bool carrierDropped = false;

 private:
  bool KeysSpent() const;
  void OnPoll();
  void OnTick();
  uint64_t NextEventMs() const;
  std::string programPath_;
  std::vector<std::pair<uint64_t, std::function<void()>>> actions_;
  // By PathKey. Kept across runs (a run's own are marked), so that their bytes
  // keep their room.
  struct Replaced {
    bool thisRun = false;
    bool present = false;
    std::string bytes;
  };
  std::map<std::string, Replaced> replaced_;
  // The snapshot's files by PathKey, as they were first looked for since the
  // snapshot was taken: the snapshot does not change until the next.
  mutable std::map<std::string, const FakeFileSystem::File*> inSnapshot_;
  // Looks for a key that found none once the keys were spent. The pass that takes
  // the last key may still look at the other side once; a second look is a wait.
  int emptyLooks_ = 0;
  uint64_t startMs_ = 0;
  uint64_t droppedAtMs_ = 0;
};

// One run on a world: reset as it starts and again as it ends. The second reset
// frees within the run what the run allocated; libFuzzer takes a run with more
// allocations than frees for a possible leak and runs it again under a leak
// check, which costs far more than the run.
class FuzzRun {
 public:
  explicit FuzzRun(FuzzWorld& w) : w_(w) { w_.Reset(); }
  ~FuzzRun() { w_.Reset(); }
  FuzzRun(const FuzzRun&) = delete;
  FuzzRun& operator=(const FuzzRun&) = delete;

 private:
  FuzzWorld& w_;
};

// Aborts with a message: the fuzzer reports it as a crash with this input.
[[noreturn]] void Fault(const std::string& what);

}  // namespace tovrix::fuzz
