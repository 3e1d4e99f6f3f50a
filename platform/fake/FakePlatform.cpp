#include "platform/fake/FakePlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tovrix {

// ---- clock ----

TimeOfDay FakeClock::Now() {
  uint64_t ms = nowMs % (24ull * 3600 * 1000);
  TimeOfDay t;
  t.hour = static_cast<uint8_t>(ms / 3600000);
  t.minute = static_cast<uint8_t>(ms / 60000 % 60);
  t.second = static_cast<uint8_t>(ms / 1000 % 60);
  t.hundredths = static_cast<uint8_t>(ms / 10 % 100);
  return t;
}

uint64_t FakeClock::WaitEnd(uint64_t ms) const {
  const uint64_t end = nowMs + ms;
  if (hangUpAtMs) return std::max(nowMs, std::min(end, *hangUpAtMs));
  return end;
}

void FakeClock::Pause(unsigned ms) {
  pauses.push_back(ms);
  nowMs = WaitEnd(ms);
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
}

void FakeClock::Spend(uint64_t ms) {
  nowMs += ms;
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
}

bool FakeClock::WaitForInput(std::span<const int>, unsigned ms) {
  waits.push_back(ms);
  constexpr uint64_t kNever = UINT64_MAX;
  uint64_t end = ms == kWaitForever ? kNever : nowMs + ms;
  bool input = false;
  if (hangUpAtMs && *hangUpAtMs < end) {
    end = std::max(nowMs, *hangUpAtMs);
    input = true;
  }
  for (const auto& [owner, next] : sources_) {
    const std::optional<uint64_t> at = next();
    if (at && *at <= end) {
      end = std::max(nowMs, *at);
      input = true;
    }
  }
  if (end == kNever) throw std::runtime_error("a wait for input that never comes");
  nowMs = end;
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
  return input;
}

void FakeClock::Watch(const void* owner, NextInput next) {
  sources_.emplace_back(owner, std::move(next));
}

void FakeClock::Unwatch(const void* owner) {
  std::erase_if(sources_, [owner](const auto& s) { return s.first == owner; });
}

// ---- files ----

std::string FakeFileSystem::Key(const std::string& path) {
  std::string k;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    k.push_back(c);
  }
  if (!k.empty() && k.back() == '.') k.pop_back();
  return k;
}

void FakeFileSystem::Put(const std::string& path, const std::string& bytes) {
  File& f = files_[Key(path)];
  f.bytes = bytes;
  f.virtualSize.reset();
}

void FakeFileSystem::PutVirtual(const std::string& path, uint64_t size, const std::string& pattern) {
  File& f = files_[Key(path)];
  f.bytes.clear();
  f.virtualSize = size;
  f.pattern = pattern.empty() ? std::string(1, '\0') : pattern;
}

void FakeFileSystem::Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  Put(path, std::string(bytes.begin(), bytes.end()));
}

void FakeFileSystem::Remove(const std::string& path) { files_.erase(Key(path)); }

bool FakeFileSystem::Exists(const std::string& path) const {
  return files_.count(Key(path)) != 0;
}

std::string FakeFileSystem::Get(const std::string& path) const {
  auto it = files_.find(Key(path));
  if (it == files_.end()) return std::string();
  const File& f = it->second;
  if (!f.virtualSize) return f.bytes;
  std::string out(static_cast<size_t>(*f.virtualSize), '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = f.pattern[i % f.pattern.size()];
  return out;
}

FakeFileSystem::File* FakeFileSystem::Find(const std::string& path) {
  auto it = files_.find(Key(path));
  return it == files_.end() ? nullptr : &it->second;
}

void FakeFileSystem::HoldFor(const std::string& path, uint64_t ms) {
  files_[Key(path)].heldUntilMs = clock_.nowMs + ms;
}

void FakeFileSystem::HoldForever(const std::string& path) { files_[Key(path)].heldForever = true; }

namespace {
// What a directory search reports for a file: a size, or -1 past the limit.
int32_t SizeFound(const FakeFileSystem::File& f) {
  return f.Length() > kMaxFileSize ? -1 : static_cast<int32_t>(f.Length());
}

bool WildMatch(const char* pat, const char* s) {
  if (*pat == 0) return *s == 0;
  if (*pat == '*') return WildMatch(pat + 1, s) || (*s && WildMatch(pat, s + 1));
  if (*s == 0) return false;
  if (*pat == '?' || *pat == *s) return WildMatch(pat + 1, s + 1);
  return false;
}
}  // namespace

void FakeFileSystem::Fail(const std::string& key, int err) {
  lastFailure_.linuxPath = key;
  lastFailure_.err = err;
  lastFailure_.reason = err == ENOENT ? "No such file or directory" : "locked by another process";
}

int32_t FakeFileSystem::ProbeFileSize(const std::string& dosPath) {
  const std::string key = Key(dosPath);
  if (key.find_first_of("*?") == std::string::npos) {
    auto it = files_.find(key);
    if (it == files_.end() || it->second.hidden) {
      Fail(key, ENOENT);
      return -1;
    }
    return SizeFound(it->second);
  }
  for (const auto& [k, f] : files_) {
    if (!f.hidden && WildMatch(key.c_str(), k.c_str())) return SizeFound(f);
  }
  Fail(key, ENOENT);
  return -1;
}

int FakeFileSystem::Open(const std::string& dosPath, uint8_t openMode, FileId& id) {
  ++openAttempts;
  lastOpenMode = openMode;
  if (beforeOpen) beforeOpen(dosPath);
  const std::string key = Key(dosPath);
  auto it = files_.find(key);
  if (it == files_.end()) {
    Fail(key, ENOENT);
    return kDosFileNotFound;
  }
  if (it->second.heldForever || clock_.nowMs < it->second.heldUntilMs) {
    Fail(key, EAGAIN);
    return kDosSharingViolation;
  }
  id = next_++;
  handles_[id] = Handle{key, 0};
  opened.push_back(dosPath);
  return kDosOk;
}

int FakeFileSystem::Create(const std::string& dosPath, FileId& id) {
  ++openAttempts;
  if (beforeOpen) beforeOpen(dosPath);
  const std::string key = Key(dosPath);
  files_[key] = File{};
  id = next_++;
  handles_[id] = Handle{key, 0};
  opened.push_back(dosPath);
  return kDosOk;
}

int FakeFileSystem::OpenText(const std::string& dosPath, FileId& id) {
  if (beforeOpen) beforeOpen(dosPath);
  const std::string key = Key(dosPath);
  if (files_.find(key) == files_.end()) {
    Fail(key, ENOENT);
    return kDosFileNotFound;
  }
  if (openTextErrno) {
    lastFailure_ = {key, std::strerror(openTextErrno), openTextErrno};
    return kDosAccessDenied;
  }
  id = next_++;
  handles_[id] = Handle{key, 0};
  opened.push_back(dosPath);
  return kDosOk;
}

int FakeFileSystem::Seek(FileId id, uint32_t pos) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  it->second.pos = pos;
  return 0;
}

int FakeFileSystem::SeekEnd(FileId id, uint32_t& pos) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  it->second.pos = files_[it->second.key].Length();
  if (it->second.pos > kMaxFileSize) return EOVERFLOW;
  pos = static_cast<uint32_t>(it->second.pos);
  return 0;
}

int FakeFileSystem::Tell(FileId id, uint32_t& pos) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  if (it->second.pos > kMaxFileSize) return EOVERFLOW;
  pos = static_cast<uint32_t>(it->second.pos);
  return 0;
}

int FakeFileSystem::Size(FileId id, uint32_t& size) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  const uint64_t length = files_[it->second.key].Length();
  if (length > kMaxFileSize) return EOVERFLOW;
  size = static_cast<uint32_t>(length);
  return 0;
}

int FakeFileSystem::Read(FileId id, void* buf, size_t n, size_t& got) {
  got = 0;
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  if (readErrno) return readErrno;
  clock_.Spend(readMs);
  const File& f = files_[it->second.key];
  const uint64_t pos = it->second.pos;
  if (pos < f.Length()) {
    got = static_cast<size_t>(std::min<uint64_t>(n, f.Length() - pos));
    if (f.virtualSize) {
      auto* out = static_cast<char*>(buf);
      const size_t period = f.pattern.size();
      for (size_t i = 0, at = static_cast<size_t>(pos % period); i < got; ++i) {
        out[i] = f.pattern[at];
        at = at + 1 == period ? 0 : at + 1;
      }
    } else {
      std::memcpy(buf, f.bytes.data() + pos, got);
    }
    it->second.pos += got;
    bytesRead += got;
  }
  return 0;
}

int FakeFileSystem::Write(FileId id, const void* buf, size_t n, size_t& put) {
  put = 0;
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  File& f = files_[it->second.key];
  if (f.virtualSize) return EIO;  // only ever read
  std::string& bytes = f.bytes;
  size_t count = n;
  if (diskRoom) {
    count = std::min(n, *diskRoom);
    *diskRoom -= count;
  }
  if (bytes.size() < it->second.pos + count) bytes.resize(it->second.pos + count, '\0');
  std::memcpy(bytes.data() + it->second.pos, buf, count);
  it->second.pos += count;
  put = count;
  return 0;
}

int FakeFileSystem::Close(FileId id) {
  return handles_.erase(id) ? 0 : EBADF;
}

// ---- port ----

FakePort::FakePort(FakeClock& clock) : clock_(clock) {
  // Bytes from the caller and a carrier that drops wake a wait.
  clock_.Watch(this, [this]() -> std::optional<uint64_t> {
    std::optional<uint64_t> at;
    if (isOpen && !rx_.empty()) at = rx_.front().first;
    if (isOpen && carrier && carrierDropAtMs && (!at || *carrierDropAtMs < *at)) at = carrierDropAtMs;
    return at;
  });
}

void FakePort::Receive(const std::string& bytes, uint64_t afterMs) {
  for (unsigned char b : bytes) rx_.emplace_back(clock_.nowMs + afterMs, b);
}

bool FakePort::CarrierNow() const {
  if (!carrier) return false;
  if (carrierDropAtMs && clock_.nowMs >= *carrierDropAtMs) return false;
  if (carrierDropAfterBytes && sent_.size() + pending_.size() >= *carrierDropAfterBytes) return false;
  return true;
}

int FakePort::PortSetBase(int, uint16_t b) {
  calls.push_back("SetBase " + std::to_string(b));
  base = b;
  return 0;
}
int FakePort::PortSetIrq(int, int i) {
  calls.push_back("SetIrq " + std::to_string(i));
  irq = i;
  return 0;
}
int FakePort::PortSetReceiveBuffer(int, uint8_t* buffer, int sizeCode) {
  calls.push_back("SetReceiveBuffer " + std::to_string(sizeCode));
  return buffer ? 0 : -1;
}
int FakePort::PortSetTransmitBuffer(int, uint8_t* buffer, int sizeCode) {
  calls.push_back("SetTransmitBuffer " + std::to_string(sizeCode));
  return buffer ? 0 : -1;
}
int FakePort::PortSetLine(int, int parity, int stopBits, int wordLength) {
  calls.push_back("SetLine " + std::to_string(parity) + " " + std::to_string(stopBits) + " " +
                  std::to_string(wordLength));
  return 0;
}
int FakePort::PortOpen(int port, int speedCode) {
  calls.push_back("Open " + std::to_string(port) + " " + std::to_string(speedCode));
  if (openResult == 0) {
    isOpen = true;
    openedSpeedCode = speedCode;
  }
  return openResult;
}
int FakePort::PortSetFifo(int, int trigger) {
  calls.push_back("SetFifo " + std::to_string(trigger));
  return isOpen ? 0 : kPortNotOpen;
}
int FakePort::PortClose(int) {
  calls.push_back("Close");
  if (!isOpen) return kPortNotOpen;
  PortFlushTransmit(0);
  isOpen = false;
  return 0;
}
int FakePort::PortCarrier(int) {
  if (!isOpen) return kPortNotOpen;
  return CarrierNow() ? 1 : 0;
}
int FakePort::PortClearToSend(int) {
  if (!isOpen) return kPortNotOpen;
  if (ctsOffUntilMs && clock_.nowMs < *ctsOffUntilMs) return 0;
  return cts ? 1 : 0;
}
int FakePort::PortPut(int, uint8_t byte) {
  if (!isOpen) return kPortNotOpen;
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() >= 1024) PortFlushTransmit(0);
  return 0;
}
int FakePort::PortGet(int, int ticks) {
  if (!isOpen) return kPortNotOpen;
  if (ticks > 0) PortFlushTransmit(0);
  const uint64_t deadline = clock_.nowMs + static_cast<uint64_t>(ticks) * 10000 / 182;
  for (;;) {
    if (!rx_.empty() && rx_.front().first <= clock_.nowMs) {
      uint8_t b = rx_.front().second;
      rx_.pop_front();
      return b;
    }
    if (ticks <= 0 || clock_.nowMs >= deadline || clock_.HangUpRequested()) return kPortNoByte;
    uint64_t next = rx_.empty() ? deadline : std::min(deadline, rx_.front().first);
    if (clock_.hangUpAtMs) next = std::min(next, *clock_.hangUpAtMs);
    clock_.nowMs = std::max(next, clock_.nowMs + 1);
  }
}
int FakePort::PortFlushReceive(int) {
  if (!isOpen) return kPortNotOpen;
  while (!rx_.empty() && rx_.front().first <= clock_.nowMs) rx_.pop_front();
  calls.push_back("FlushReceive");
  return 0;
}
void FakePort::PortExpectReport(int, bool on) {
  calls.push_back(on ? "ExpectReport on" : "ExpectReport off");
}
void FakePort::PortFlushTransmit(int) {
  if (pending_.empty()) return;
  sent_ += pending_;
  pending_.clear();
  ++writes;
}

// ---- keyboard ----

FakeKeyboard::FakeKeyboard(FakeClock& clock) : clock_(clock) {
  clock_.Watch(this, [this]() -> std::optional<uint64_t> {
    if (keys_.empty()) return std::nullopt;
    return keys_.front().first;
  });
}

void FakeKeyboard::Type(const std::string& keys, uint64_t afterMs) {
  for (unsigned char b : keys) keys_.emplace_back(clock_.nowMs + afterMs, b);
}

void FakeKeyboard::TypeExtended(uint8_t scan, uint64_t afterMs) {
  keys_.emplace_back(clock_.nowMs + afterMs, 0);
  keys_.emplace_back(clock_.nowMs + afterMs, scan);
}

bool FakeKeyboard::KeyPressed() { return !keys_.empty() && keys_.front().first <= clock_.nowMs; }

uint8_t FakeKeyboard::ReadKey() {
  if (keys_.empty()) return 0;
  uint8_t b = keys_.front().second;
  keys_.pop_front();
  return b;
}

bool FakeKeyboard::TakeBreak() {
  bool b = breakPending;
  breakPending = false;
  return b;
}

// ---- log ----

std::vector<std::string> FakeDiagnosticLog::Of(const std::string& kind) const {
  std::vector<std::string> out;
  for (const std::string& e : events)
    if (e.rfind(kind + ":", 0) == 0) out.push_back(e);
  return out;
}

// ---- world ----


}  // namespace tovrix
