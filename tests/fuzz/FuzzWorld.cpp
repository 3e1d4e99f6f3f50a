#include "tests/fuzz/FuzzWorld.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "visit/ProgramEnd.h"

namespace tovrix::fuzz {

std::string ByteReader::Block(size_t maxLen) {
  size_t len = Byte();
  len |= static_cast<size_t>(Byte()) << 8;
  if (len > maxLen) len = maxLen;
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
  const bool got = FakeClock::WaitForInput(fds, ms);
  if (onIdleWait) onIdleWait();
  Tick();
  return got;
}

bool FuzzKeyboard::TakeBreak() {
  if (breakAtMs && clock_.nowMs >= *breakAtMs) {
    breakAtMs.reset();
    PressBreak();
  }
  return FakeKeyboard::TakeBreak();
}

FuzzWorld::FuzzWorld() {
  ctx.fileEvents = &fileMessages;
  // Far beyond any run that ends as it should; the clock throws past it.
  clock.limitMs = clock.nowMs + kMaxScheduledDelayMs + 6 * 3600 * 1000ull;
  clock.onTick = [this] { OnTick(); };
  startMs_ = clock.nowMs;
}

void FuzzWorld::ScheduleKeys(std::string_view stream, bool toCaller) {
  uint64_t after = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(stream[i]);
    if (b == kKeySwitch) {
      toCaller = !toCaller;
      continue;
    }
    if (b == kKeyDelay) {
      if (++i < stream.size()) after += static_cast<uint8_t>(stream[i]) * 100ull;
      if (after > kMaxScheduledDelayMs) after = kMaxScheduledDelayMs;
      continue;
    }
    if (b == kKeyBreak) {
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

void FuzzWorld::InstallBoard(const BoardBuilder& board, const std::string& hostDir,
                             const std::string& cfgName) {
  files.Put(hostDir + "\\" + cfgName, board.ConfigBytes());
  files.Put(hostDir + "\\USERS.DAT", board.UsersDat());
  for (const auto& [name, bytes] : board.files) files.Put(hostDir + "\\" + name, bytes);
  ctx.programPath = hostDir + "\\TOVRIX.EXE";
}

void FuzzWorld::At(uint64_t atMs, std::function<void()> action) {
  actions_.emplace_back(atMs, std::move(action));
}

void FuzzWorld::OnTick() {
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (clock.nowMs >= it->first) {
      auto action = std::move(it->second);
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
  // Keys for a closed port are never read; they do not keep the run going.
  const bool idle = keyboard.Pending() == 0 && (!port.isOpen || port.ReceivePending() == 0);
  if (!idle) {
    idleSinceMs_.reset();
    return;
  }
  if (!idleSinceMs_) idleSinceMs_ = clock.nowMs;
  if (clock.nowMs - *idleSinceMs_ < kIdleEndMs) return;
  if (port.isOpen) {
    port.carrier = false;
    carrierDropped = true;
    droppedAtMs_ = clock.nowMs;
  } else {
    throw InputExhausted{};
  }
}

std::optional<int> FuzzWorld::Run(const std::function<void()>& part) {
  std::optional<int> code;
  try {
    part();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const InputExhausted&) {
  } catch (const std::exception& e) {
    Fault(std::string("unexpected exception: ") + e.what());
  } catch (...) {
    Fault("unexpected exception of unknown type");
  }
  // TOVRIX_FUZZ_TRACE=1 shows how each run ended, to check what the seeds reach.
  if (std::getenv("TOVRIX_FUZZ_TRACE")) {
    std::fprintf(stderr, "-- end: %s, %.1f s simulated, carrier %s, keys left %zu+%zu, %zu bytes sent\n",
                 code ? ("exit " + std::to_string(*code)).c_str() : "returned or out of keys",
                 static_cast<double>(clock.nowMs - startMs_) / 1000.0,
                 carrierDropped ? "dropped" : "kept", port.ReceivePending(), keyboard.Pending(),
                 port.Sent().size());
    for (int row = 1; row <= 25; ++row) {
      const std::string text = console.Screen().RowTrimmed(row);
      if (!text.empty()) std::fprintf(stderr, "%2d|%s\n", row, text.c_str());
    }
  }
  return code;
}

void Fault(const std::string& what) {
  std::fprintf(stderr, "tovrix fuzz fault: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tovrix::fuzz
