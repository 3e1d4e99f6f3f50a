#include "tests/fuzz/FuzzWorld.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/DosPath.h"
#include "visit/ProgramEnd.h"

namespace tovrix::fuzz {

namespace {
// Far beyond any run that ends as it should; the clock throws past it.
constexpr uint64_t kClockRoomMs = kMaxScheduledDelayMs + 6 * 3600 * 1000ull;

// A DOS path as a key: '\' and '/' alike, a-z as A-Z.
std::string PathKey(const std::string& path) {
  std::string k = path;
  for (char& c : k) {
    if (c == '\\') c = '/';
    c = FoldDosChar(c);
  }
  return k;
}
}  // namespace

// The length is clamped, not rejected: a prefix of 05 01 asks for 261 bytes, and with 10 left the
// block is those 10. Bytes beyond maxLen stay for the next read.
std::string ByteReader::Block(size_t maxLen) {
  size_t len = Byte();
  len |= static_cast<size_t>(Byte()) << 8;
  if (len > maxLen) len = maxLen;
  // Byte never moves pos_ past size_, so this subtraction cannot wrap.
  if (len > size_ - pos_) len = size_ - pos_;
  std::string out(reinterpret_cast<const char*>(data_ + pos_), len);
  pos_ += len;
  return out;
}

std::string ByteReader::Rest() {
  std::string out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  pos_ = size_;
  return out;
}

std::string_view ByteReader::RestView() {
  std::string_view out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  pos_ = size_;
  return out;
}

// Only the low 16 bits of the size are stored, low byte first: 4096 bytes get the prefix 00 10.
std::string BlockBytes(const std::string& bytes) {
  std::string out;
  out.push_back(static_cast<char>(bytes.size() & 0xFF));
  out.push_back(static_cast<char>((bytes.size() >> 8) & 0xFF));
  return out + bytes;
}

void FuzzClock::Pause(unsigned ms) {
  FakeClock::Pause(ms);
  Tick();
}

bool FuzzClock::WaitForInput(std::span<const int> fds, unsigned ms) {
  // A wait ends at the world's next event (a key, a scheduled action, a break, the
  // next second) when that comes before its own limit, so that a wait without one
  // still lets the run look at what is left of it every simulated second.
  unsigned limit = ms;
  if (nextEventMs) {
    const uint64_t next = nextEventMs();
    // At 1250 ms with the next event at 2000, a wait of 5000 is cut to 750; an event already due
    // gives a wait of 0.
    const uint64_t left = next > nowMs ? next - nowMs : 0;
    if (left < limit) limit = static_cast<unsigned>(left);
  }
  const bool got = FakeClock::WaitForInput(fds, limit);
  // Runs before Tick, since Tick may throw InputExhausted and the hook would then miss this wait.
  if (onIdleWait) onIdleWait();
  Tick();
  return got;
}

int FuzzPort::PortGet(int port, int ticks) {
  const int got = FakePort::PortGet(port, ticks);
  if (got < 0 && onPoll) onPoll();
  return got;
}

bool FuzzKeyboard::KeyPressed() {
  if (FakeKeyboard::KeyPressed()) return true;
  // Asked before onPoll, so a look answered with an Enter does not count as an empty one. The
  // Enter is queued like a typed key for the read that follows.
  if (enterInstead && enterInstead()) {
    Type("\r");
    return true;
  }
  if (onPoll) onPoll();
  return false;
}

bool FuzzKeyboard::TakeBreak() {
  if (breakAtMs && clock_.nowMs >= *breakAtMs) {
    // Cleared first, so one scheduled break is pressed once.
    breakAtMs.reset();
    PressBreak();
  }
  return FakeKeyboard::TakeBreak();
}

int FuzzFileSystem::OpenText(const std::string& dosPath, FileId& id) {
  // Thrown before the fake opens anything, so the stop leaves no handle behind for this file.
  if (stopAtOpenText && PathKey(dosPath) == PathKey(*stopAtOpenText)) throw StopRun{};
  return FakeFileSystem::OpenText(dosPath, id);
}

FuzzWorld::FuzzWorld() {
  // The hooks capture this world's address, so a copied world would call back into the first one.
  // Reset leaves these five in place and clears only onIdleWait.
  clock.onTick = [this] { OnTick(); };
  clock.nextEventMs = [this] { return NextEventMs(); };
  port.onPoll = [this] { OnPoll(); };
  keyboard.onPoll = [this] { OnPoll(); };
  keyboard.enterInstead = [this] { return enterWhenSpent && KeysSpent(); };
  Reset();
}

void FuzzWorld::Reset() {
  files.Restore();
  files.stopAtOpenText.reset();
  port.Reset();
  port.logCalls = false;  // nothing here reads the port's call log
  keyboard.Reset();
  keyboard.breakAtMs.reset();
  clock.Reset();
  clock.limitMs = clock.nowMs + kClockRoomMs;
  clock.onIdleWait = nullptr;
  log.Reset();
  // A console and a Context of their own for every run, as every program start
  // has: rebuilt in place, so that what refers to them stays valid. The port's
  // buffers and the arguments keep their room, empty: start-up fills them in
  // every run, and would otherwise allocate them anew.
  std::destroy_at(&console);
  std::construct_at(&console);
  std::vector<uint8_t> receive = std::move(ctx.line.ReceiveBuffer);
  std::vector<uint8_t> transmit = std::move(ctx.line.TransmitBuffer);
  std::vector<std::string> args = std::move(ctx.args);
  std::destroy_at(&ctx);
  std::construct_at(&ctx, Platform{files, port, console, keyboard, clock, log});
  receive.clear();
  transmit.clear();
  args.clear();
  ctx.line.ReceiveBuffer = std::move(receive);
  ctx.line.TransmitBuffer = std::move(transmit);
  ctx.args = std::move(args);
  ctx.fileEvents = &fileMessages;
  ctx.programPath = programPath_;
  actions_.clear();
  for (auto& [key, r] : replaced_) r.thisRun = false;
  emptyLooks_ = 0;
  stopped = false;
  enterWhenSpent = false;
  carrierDropped = false;
  droppedAtMs_ = 0;
  startMs_ = clock.nowMs;
}

// One running delay serves both sides. With the caller first, A, FD 05, B, FE, C gives the caller
// A at 0 ms and B at 500, and the local keyboard C at 500.
void FuzzWorld::ScheduleKeys(std::string_view stream, bool toCaller, uint64_t maxDelayMs) {
  uint64_t after = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(stream[i]);
    if (b == kKeySwitch) {
      toCaller = !toCaller;
      continue;
    }
    if (b == kKeyDelay) {
      // A delay byte at the very end has no value and adds nothing; a literal byte there ends the
      // stream.
      if (++i < stream.size()) after += static_cast<uint8_t>(stream[i]) * 100ull;
      if (after > maxDelayMs) after = maxDelayMs;
      continue;
    }
    if (b == kKeyBreak) {
      // Only the first break of a stream is kept; later ones are dropped while it is pending.
      if (!keyboard.breakAtMs) keyboard.breakAtMs = clock.nowMs + after;
      continue;
    }
    if (b == kKeyLiteral) {
      if (++i >= stream.size()) break;
      b = static_cast<uint8_t>(stream[i]);
    }
    const std::string key(1, static_cast<char>(b));
    if (toCaller)
      port.Receive(key, after);
    else
      keyboard.Type(key, after);
  }
}

// The files go into the live file system; without a Snapshot afterwards the next Reset takes them
// away again. The program path is kept apart from ctx, which Reset rebuilds.
void FuzzWorld::InstallBoard(const BoardBuilder& board, const std::string& hostDir,
                             const std::string& cfgName) {
  files.Put(hostDir + "\\" + cfgName, board.ConfigBytes());
  files.Put(hostDir + "\\USERS.DAT", board.UsersDat());
  for (const auto& [name, bytes] : board.files) files.Put(hostDir + "\\" + name, bytes);
  programPath_ = hostDir + "\\TOVRIX.EXE";
  ctx.programPath = programPath_;
}

void FuzzWorld::Replace(const std::string& path, std::optional<std::string_view> bytes) {
  Replaced& r = replaced_[PathKey(path)];
  r.thisRun = true;
  r.present = bytes.has_value();
  if (!bytes) {
    r.bytes.clear();
    files.Remove(path);
    return;
  }
  r.bytes.assign(*bytes);
  // A file that is there keeps its name and its place in the tree; only its bytes
  // change, which the restore after the run puts back.
  if (FakeFileSystem::File* f = files.Find(path); f && !f->virtualSize)
    f->bytes.assign(*bytes);
  else
    files.Put(path, r.bytes);
}

const std::string* FuzzWorld::AtStart(const std::string& path) const {
  const std::string key = PathKey(path);
  auto it = replaced_.find(key);
  if (it != replaced_.end() && it->second.thisRun)
    return it->second.present ? &it->second.bytes : nullptr;
  auto known = inSnapshot_.find(key);
  if (known == inSnapshot_.end()) known = inSnapshot_.emplace(key, files.InSnapshot(path)).first;
  return known->second ? &known->second->bytes : nullptr;
}

void FuzzWorld::At(uint64_t atMs, std::function<void()> action) {
  actions_.emplace_back(atMs, std::move(action));
}

bool FuzzWorld::KeysSpent() const {
  // Keys for a closed port are never read; they do not keep the run going. A break
  // still to come does; once its time has passed it is there for the taking.
  return keyboard.Pending() == 0 && (!port.isOpen || port.ReceivePending() == 0) &&
         !(keyboard.breakAtMs && *keyboard.breakAtMs > clock.nowMs);
}

void FuzzWorld::OnPoll() {
  if (KeysSpent()) ++emptyLooks_;
}

uint64_t FuzzWorld::NextEventMs() const {
  // The next whole second, strictly after now: 1250 gives 2000 and 2000 gives 3000.
  uint64_t next = (clock.nowMs / 1000 + 1) * 1000;
  if (auto at = keyboard.NextKeyAtMs()) next = std::min(next, *at);
  if (port.isOpen)
    if (auto at = port.NextReceiveAtMs()) next = std::min(next, *at);
  // A break whose time has passed waits to be taken; counting it here would cut every wait to
  // nothing.
  if (keyboard.breakAtMs && *keyboard.breakAtMs > clock.nowMs)
    next = std::min(next, *keyboard.breakAtMs);
  for (const auto& action : actions_) next = std::min(next, action.first);
  return next;
}

void FuzzWorld::OnTick() {
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (clock.nowMs >= it->first) {
      auto action = std::move(it->second);
      // Erased before it is called, so an action that throws cannot run a second time.
      it = actions_.erase(it);
      action();
    } else {
      ++it;
    }
  }
  if (carrierDropped) {
    if (clock.nowMs - droppedAtMs_ > kAfterCarrierLossMs)
      Fault("still running ten minutes after the carrier was lost");
    return;
  }
  // The keys are checked again because an action may have queued more since the empty looks were
  // counted.
  if (emptyLooks_ < 2 || !KeysSpent() || enterWhenSpent) return;
  if (port.isOpen) {
    port.carrier = false;
    carrierDropped = true;
    droppedAtMs_ = clock.nowMs;
  } else {
    throw InputExhausted{};
  }
}

std::optional<int> FuzzWorld::Run(Part part) {
  std::optional<int> code;
  stopped = false;
  try {
    part();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const InputExhausted&) {
  } catch (const StopRun&) {
    stopped = true;
  } catch (const std::exception& e) {
    Fault(std::string("unexpected exception: ") + e.what());
  } catch (...) {
    Fault("unexpected exception of unknown type");
  }
  // TOVRIX_FUZZ_TRACE=1 shows how each run ended, to check what the seeds reach.
  static const bool trace = std::getenv("TOVRIX_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::fprintf(
        stderr, "-- end: %s, %.1f s simulated, carrier %s, keys left %zu+%zu, %zu bytes sent\n",
        code      ? ("exit " + std::to_string(*code)).c_str()
        : stopped ? "stopped where the target stops"
                  : "returned or out of keys",
        static_cast<double>(clock.nowMs - startMs_) / 1000.0, carrierDropped ? "dropped" : "kept",
        port.ReceivePending(), keyboard.Pending(), port.Sent().size());
    if (!log.last.empty()) std::fprintf(stderr, "   last logged: %s\n", log.last.c_str());
    for (int row = 1; row <= 25; ++row) {
      const std::string text = console.Screen().RowTrimmed(row);
      if (!text.empty()) std::fprintf(stderr, "%2d|%s\n", row, text.c_str());
    }
  }
  return code;
}

void Fault(const std::string& what) {
  std::fprintf(stderr, "tovrix fuzz fault: %s\n", what.c_str());
  // Flushed here because abort need not write out buffered streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace tovrix::fuzz
