/*
 * Runs the program against a clock, files, a serial port and a keyboard that exist only in memory.
 * Waiting moves the clock: Pause, WaitForInput and PortGet advance nowMs, and file holds, received
 * bytes, carrier drops and typed keys come due by comparison with it. Files sit in one map under a
 * folded key, and a handle stores that key and a position, so each operation looks the file up
 * again. Port output gathers in pending_ and reaches sent_ at a flush.
 */
#include "platform/fake/FakePlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tovrix {

// ---- clock ----

TimeOfDay FakeClock::Now() {
  // The time of day wraps every 24 hours: 90061234 ms leaves 3661234, which is 01:01:01.23.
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
  // A hang-up cuts the wait short, and the max keeps the clock from running backwards when that
  // moment has passed. From 500, a wait of 100 ends at 550 for a hang-up at 550, and stays at 500
  // for one at 300.
  if (hangUpAtMs) return std::max(nowMs, std::min(end, *hangUpAtMs));
  return end;
}

void FakeClock::Pause(unsigned ms) {
  pauses.push_back(ms);
  nowMs = WaitEnd(ms);
  // Turns a program loop that keeps waiting without end into an exception.
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
}

void FakeClock::Reset() {
  // The starting values come from a newly built clock, so they are not written out a second time
  // here.
  const FakeClock fresh;
  nowMs = fresh.nowMs;
  limitMs = fresh.limitMs;
  pauses.clear();
  hangUpAtMs.reset();
}

// The descriptors are not looked at: the wait simply passes, and the result tells about a hang-up,
// not about input.
bool FakeClock::WaitForInput(std::span<const int>, unsigned ms) {
  nowMs = WaitEnd(ms);
  if (nowMs > limitMs) throw std::runtime_error("fake clock ran past its limit");
  return HangUpRequested();
}

// ---- files ----

namespace {

char KeyChar(char c) {
  if (c == '\\') return '/';
  // Just the ASCII letters are folded; bytes above 127 have to match exactly.
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

// A DOS path as its key sees it: without the dot that means "no extension".
std::string_view KeyPart(std::string_view path) {
  // One dot goes, no more: "README." and "README" are the same file, while "README.." keeps a dot.
  if (!path.empty() && path.back() == '.') path.remove_suffix(1);
  return path;
}

// A path and the stored key made from it must hash alike, or a find by DosName would miss the
// file. With isPath set the characters are folded on the way, so "c:\bbs\a.dat" hashes as
// "C:/BBS/A.DAT" without a new string being built.
size_t HashKey(std::string_view text, bool isPath) {
  size_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : text) {
    h ^= static_cast<unsigned char>(isPath ? KeyChar(c) : c);
    h *= 1099511628211ull;
  }
  return h;
}

// The first argument must be a stored key, already folded; only the other side is folded here, and
// only when it is a path.
bool SameKey(std::string_view key, std::string_view other, bool otherIsPath) {
  if (key.size() != other.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i] != (otherIsPath ? KeyChar(other[i]) : other[i])) return false;
  return true;
}

}  // namespace

size_t FakeFileSystem::KeyHash::operator()(const std::string& key) const {
  return HashKey(key, false);
}

size_t FakeFileSystem::KeyHash::operator()(DosName name) const {
  return HashKey(KeyPart(name.path), true);
}

bool FakeFileSystem::KeyEqual::operator()(const std::string& a, const std::string& b) const {
  return SameKey(a, b, false);
}

bool FakeFileSystem::KeyEqual::operator()(const std::string& key, DosName name) const {
  return SameKey(key, KeyPart(name.path), true);
}

bool FakeFileSystem::KeyEqual::operator()(DosName name, const std::string& key) const {
  return SameKey(key, KeyPart(name.path), true);
}

// Builds the form under which files are stored. It has to apply the same dot and character rules
// as the hash and the comparison, otherwise a file would be stored where no path finds it.
std::string FakeFileSystem::Key(const std::string& path) {
  const std::string_view part = KeyPart(path);
  std::string k(part.size(), '\0');
  for (size_t i = 0; i < part.size(); ++i) k[i] = KeyChar(part[i]);
  return k;
}

void FakeFileSystem::Touch(const std::string& key) {
  // Without a snapshot there is nothing to go back to, so nothing is noted.
  if (snapshot_) touched_.insert(key);
}

void FakeFileSystem::Put(const std::string& path, const std::string& bytes) {
  const std::string key = Key(path);
  // Only the bytes are replaced: a hold on an existing file stays, and handles open on it read the
  // new bytes.
  files_[key].bytes = bytes;
  Touch(key);
}

void FakeFileSystem::Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  Put(path, std::string(bytes.begin(), bytes.end()));
}

void FakeFileSystem::Remove(const std::string& path) {
  const std::string key = Key(path);
  if (files_.erase(key)) Touch(key);
}

bool FakeFileSystem::Exists(const std::string& path) const {
  return files_.find(DosName{path}) != files_.end();
}

std::string FakeFileSystem::Get(const std::string& path) const {
  auto it = files_.find(DosName{path});
  return it == files_.end() ? std::string() : it->second.bytes;
}

FakeFileSystem::File* FakeFileSystem::Find(const std::string& path) {
  auto it = files_.find(DosName{path});
  if (it == files_.end()) return nullptr;
  Touch(it->first);  // the caller may change it through the pointer
  return &it->second;
}

void FakeFileSystem::HoldFor(const std::string& path, uint64_t ms) {
  const std::string key = Key(path);
  // The hold ends at this very millisecond: set for 500 ms at 1000, it refuses an Open at 1499 and
  // lets one through at 1500.
  files_[key].heldUntilMs = clock_.nowMs + ms;
  Touch(key);
}

void FakeFileSystem::HoldForever(const std::string& path) {
  const std::string key = Key(path);
  files_[key].heldForever = true;
  Touch(key);
}

void FakeFileSystem::Snapshot() {
  snapshot_ = files_;
  // Changes are counted from this copy on, so earlier notes no longer matter.
  touched_.clear();
}

void FakeFileSystem::Restore() {
  if (snapshot_) {
    // Only noted files are put right, so the cost follows the changes and not the size of the
    // tree. If A was removed and B added since the snapshot, A is copied back and B, unknown to
    // the snapshot, is erased.
    for (const std::string& key : touched_) {
      auto saved = snapshot_->find(key);
      if (saved == snapshot_->end())
        files_.erase(key);
      else
        files_[key] = saved->second;
    }
    touched_.clear();
  }
  written_.clear();
  handles_.clear();
  // Ids start over so that each run sees the same numbers. An id kept from before answers EBADF
  // until a new open hands that number out again.
  next_ = 1;
  openAttempts = 0;
  readErrno = 0;
  diskRoom.reset();
  opened.clear();
}

// The pointer survives a Restore, which only reads the snapshot, but not the next Snapshot, which
// replaces it.
const FakeFileSystem::File* FakeFileSystem::InSnapshot(const std::string& path) const {
  if (!snapshot_) return nullptr;
  auto it = snapshot_->find(DosName{path});
  return it == snapshot_->end() ? nullptr : &it->second;
}

namespace {
// '*' any run, '?' one character. Goes back only to the last '*', so a pattern
// full of them costs pattern times name, not exponential time.
bool WildMatch(const std::string& pat, const std::string& s) {
  constexpr size_t kNone = std::string::npos;
  size_t p = 0, n = 0, starP = kNone, starN = 0;
  while (n < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pat.size() && (pat[p] == '?' || pat[p] == s[n])) {
      ++p;
      ++n;
    } else if (starP != kNone) {
      // On a mismatch the last '*' swallows one more character and matching resumes just behind
      // it. For "A*B" and "AXBB" the star first takes nothing, then "X", then "XB", and the final
      // B fits.
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}
}  // namespace

int32_t FakeFileSystem::ProbeFileSize(const std::string& dosPath) {
  bool wild = false;
  for (char c : dosPath) wild = wild || c == '*' || c == '?';
  if (!wild) {
    auto it = files_.find(DosName{dosPath});
    if (it == files_.end() || it->second.hidden) return -1;
    return static_cast<int32_t>(it->second.bytes.size());
  }
  // The first match in name order, as a directory search in a sorted listing.
  const std::string key = Key(dosPath);
  // The map has no order of its own, so the whole of it is searched for the smallest matching key.
  // Keys compare as text: with 2.MSG and 10.MSG in one directory, "*.MSG" gives the size of
  // 10.MSG.
  const std::pair<const std::string, File>* first = nullptr;
  for (const auto& entry : files_) {
    if (entry.second.hidden || !WildMatch(key, entry.first)) continue;
    if (!first || entry.first < first->first) first = &entry;
  }
  return first ? static_cast<int32_t>(first->second.bytes.size()) : -1;
}

int FakeFileSystem::Open(const std::string& dosPath, uint8_t, FileId& id) {
  // Counted before the lookup, so refused opens count too.
  ++openAttempts;
  auto it = files_.find(DosName{dosPath});
  if (it == files_.end()) return kDosFileNotFound;
  if (it->second.heldForever || clock_.nowMs < it->second.heldUntilMs) return kDosSharingViolation;
  id = next_++;
  handles_[id] = Handle{it->first, 0};
  opened.push_back(dosPath);
  return kDosOk;
}

int FakeFileSystem::Create(const std::string& dosPath, FileId& id) {
  ++openAttempts;
  const std::string key = Key(dosPath);
  files_[key].bytes.clear();
  Touch(key);
  // written_ records what the program changed, with or without a snapshot; touched_ also takes in
  // changes made by the test.
  written_.insert(key);
  id = next_++;
  handles_[id] = Handle{key, 0};
  opened.push_back(dosPath);
  return kDosOk;
}

// Looks at no hold and adds nothing to openAttempts, so a file that Open refuses as held can still
// be read as text.
int FakeFileSystem::OpenText(const std::string& dosPath, FileId& id) {
  auto it = files_.find(DosName{dosPath});
  if (it == files_.end()) return kDosFileNotFound;
  id = next_++;
  handles_[id] = Handle{it->first, 0};
  opened.push_back(dosPath);
  return kDosOk;
}

int FakeFileSystem::Seek(FileId id, uint32_t pos) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  // A position past the end is allowed: a Read there gets nothing, and a Write fills the gap with
  // zeros.
  it->second.pos = pos;
  return 0;
}

int FakeFileSystem::SeekEnd(FileId id, uint32_t& pos) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  it->second.pos = static_cast<uint32_t>(files_[it->second.key].bytes.size());
  pos = it->second.pos;
  return 0;
}

int FakeFileSystem::Tell(FileId id, uint32_t& pos) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  pos = it->second.pos;
  return 0;
}

int FakeFileSystem::Size(FileId id, uint32_t& size) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  size = static_cast<uint32_t>(files_[it->second.key].bytes.size());
  return 0;
}

int FakeFileSystem::Read(FileId id, void* buf, size_t n, size_t& got) {
  // Cleared first, so a failed call never leaves an old count behind.
  got = 0;
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  if (readErrno) return readErrno;
  const std::string& bytes = files_[it->second.key].bytes;
  if (it->second.pos < bytes.size()) {
    // Near the end the read is short: 5 bytes asked at position 8 of a 10-byte file give 2. At the
    // end the result is still 0, with got at 0.
    got = std::min(n, bytes.size() - it->second.pos);
    std::memcpy(buf, bytes.data() + it->second.pos, got);
    it->second.pos += static_cast<uint32_t>(got);
  }
  return 0;
}

int FakeFileSystem::Write(FileId id, const void* buf, size_t n, size_t& put) {
  put = 0;
  auto it = handles_.find(id);
  if (it == handles_.end()) return EBADF;
  Touch(it->second.key);
  written_.insert(it->second.key);
  std::string& bytes = files_[it->second.key].bytes;
  size_t count = n;
  if (diskRoom) {
    // A full disk shows as a short count, not as an error, so the caller has to compare put with
    // n. With room for 100, two writes of 60 put 60 and then 40.
    count = std::min(n, *diskRoom);
    *diskRoom -= count;
  }
  // Writing 2 bytes at position 10 of a 4-byte file makes it 12 long, with zeros at 4 to 9.
  if (bytes.size() < it->second.pos + count) bytes.resize(it->second.pos + count, '\0');
  std::memcpy(bytes.data() + it->second.pos, buf, count);
  it->second.pos += static_cast<uint32_t>(count);
  put = count;
  return 0;
}

int FakeFileSystem::Close(FileId id) {
  return handles_.erase(id) ? 0 : EBADF;
}

// ---- port ----

void FakePort::Receive(const std::string& bytes, uint64_t afterMs) {
  // Bytes leave in the order queued, whatever their times: one due at once waits behind an earlier
  // one due in 500 ms.
  for (unsigned char b : bytes) rx_.emplace_back(clock_.nowMs + afterMs, b);
}

std::optional<uint64_t> FakePort::NextReceiveAtMs() const {
  if (rx_.empty()) return std::nullopt;
  return rx_.front().first;
}

void FakePort::Reset() {
  rx_.clear();
  sent_.clear();
  pendingLen_ = 0;
  writes = 0;
  carrier = true;
  carrierDropAtMs.reset();
  carrierDropAfterBytes.reset();
  cts = true;
  ctsOffUntilMs.reset();
  openResult = 0;
  calls.clear();
  logCalls = true;
  isOpen = false;
  openedSpeedCode = -1;
  base = 0;
  irq = -1;
}

bool FakePort::CarrierNow() const {
  if (!carrier) return false;
  if (carrierDropAtMs && clock_.nowMs >= *carrierDropAtMs) return false;
  // Bytes not yet flushed count as well, so the drop comes after the same byte however the output
  // was split into writes. For a limit of 100, 60 sent and 40 pending end the carrier.
  if (carrierDropAfterBytes && sent_.size() + pendingLen_ >= *carrierDropAfterBytes) return false;
  return true;
}

int FakePort::PortSetBase(int, uint16_t b) {
  if (logCalls) calls.push_back("SetBase " + std::to_string(b));
  base = b;
  return 0;
}
int FakePort::PortSetIrq(int, int i) {
  if (logCalls) calls.push_back("SetIrq " + std::to_string(i));
  irq = i;
  return 0;
}
int FakePort::PortSetReceiveBuffer(int, uint8_t* buffer, int sizeCode) {
  if (logCalls) calls.push_back("SetReceiveBuffer " + std::to_string(sizeCode));
  // The buffer is only tested for null; received bytes stay in rx_.
  return buffer ? 0 : -1;
}
int FakePort::PortSetTransmitBuffer(int, uint8_t* buffer, int sizeCode) {
  if (logCalls) calls.push_back("SetTransmitBuffer " + std::to_string(sizeCode));
  return buffer ? 0 : -1;
}
int FakePort::PortSetLine(int, int parity, int stopBits, int wordLength) {
  if (logCalls)
    calls.push_back("SetLine " + std::to_string(parity) + " " + std::to_string(stopBits) + " " +
                    std::to_string(wordLength));
  return 0;
}
int FakePort::PortOpen(int port, int speedCode) {
  if (logCalls)
    calls.push_back("Open " + std::to_string(port) + " " + std::to_string(speedCode));
  // A test plays a failed open by setting openResult, and the port's state is then left as it was.
  if (openResult == 0) {
    isOpen = true;
    openedSpeedCode = speedCode;
  }
  return openResult;
}
int FakePort::PortSetFifo(int, int trigger) {
  if (logCalls) calls.push_back("SetFifo " + std::to_string(trigger));
  return isOpen ? 0 : kPortNotOpen;
}
int FakePort::PortClose(int) {
  if (logCalls) calls.push_back("Close");
  if (!isOpen) return kPortNotOpen;
  // Output still gathered goes out with the close, so sent_ holds the last bytes too.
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
  // A timed stop overrides cts until its moment comes.
  if (ctsOffUntilMs && clock_.nowMs < *ctsOffUntilMs) return 0;
  return cts ? 1 : 0;
}
int FakePort::PortPut(int, uint8_t byte) {
  if (!isOpen) return kPortNotOpen;
  // There is always room for one byte here, because a buffer that fills up is flushed at once.
  pending_[pendingLen_++] = static_cast<char>(byte);
  if (pendingLen_ == pending_.size()) PortFlushTransmit(0);
  return 0;
}
size_t FakePort::PortPutRun(int port, const uint8_t* bytes, size_t n) {
  if (n == 0) return 0;
  // Asked once for the whole run: either nothing is taken or all n bytes are.
  if (PortClearToSend(port) == 0) return 0;
  if (!isOpen) return n;  // as PortPut: nothing goes out
  size_t done = 0;
  while (done < n) {
    // At least 1, since the buffer is never left full, so the loop always gets on. Were the buffer
    // 16 bytes with 10 in use, a run of 10 would go in as 6, a flush, then 4.
    const size_t room = std::min(n - done, pending_.size() - pendingLen_);
    std::memcpy(pending_.data() + pendingLen_, bytes + done, room);
    pendingLen_ += room;
    done += room;
    if (pendingLen_ == pending_.size()) PortFlushTransmit(port);
  }
  return n;
}

int FakePort::PortGet(int, int ticks) {
  if (!isOpen) return kPortNotOpen;
  // Output goes out before a wait, while a mere poll leaves it gathered and adds no write.
  if (ticks > 0) PortFlushTransmit(0);
  // There are 18.2 ticks in a second; multiplying first keeps the fraction, so 18 ticks make 989
  // ms.
  const uint64_t deadline = clock_.nowMs + static_cast<uint64_t>(ticks) * 10000 / 182;
  for (;;) {
    if (!rx_.empty() && rx_.front().first <= clock_.nowMs) {
      uint8_t b = rx_.front().second;
      rx_.pop_front();
      return b;
    }
    // Reached only when no byte is due, so a byte due exactly at the deadline is still delivered.
    // A poll leaves here without moving the clock.
    if (ticks <= 0 || clock_.nowMs >= deadline || clock_.HangUpRequested()) return kPortNoByte;
    uint64_t next = rx_.empty() ? deadline : std::min(deadline, rx_.front().first);
    if (clock_.hangUpAtMs) next = std::min(next, *clock_.hangUpAtMs);
    // Jumps straight to the next event: from 1000, with a byte due at 1200, the clock goes to 1200
    // and the next round returns it. Moving at least 1 ms keeps the loop from standing still.
    clock_.nowMs = std::max(next, clock_.nowMs + 1);
  }
}
// Drops only what has arrived by now; bytes due later still come.
int FakePort::PortFlushReceive(int) {
  if (!isOpen) return kPortNotOpen;
  while (!rx_.empty() && rx_.front().first <= clock_.nowMs) rx_.pop_front();
  if (logCalls) calls.push_back("FlushReceive");
  return 0;
}
void FakePort::PortFlushTransmit(int) {
  if (pendingLen_ == 0) return;
  sent_.append(pending_.data(), pendingLen_);
  pendingLen_ = 0;
  // Counts flushes that carried something, not calls.
  ++writes;
}

// ---- keyboard ----

void FakeKeyboard::Type(const std::string& keys, uint64_t afterMs) {
  for (unsigned char b : keys) keys_.emplace_back(clock_.nowMs + afterMs, b);
}

void FakeKeyboard::TypeExtended(uint8_t scan, uint64_t afterMs) {
  // An extended key is read as two bytes, 0 and then the scan code, as DOS gives it; both come due
  // together.
  keys_.emplace_back(clock_.nowMs + afterMs, 0);
  keys_.emplace_back(clock_.nowMs + afterMs, scan);
}

std::optional<uint64_t> FakeKeyboard::NextKeyAtMs() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front().first;
}

void FakeKeyboard::Reset() {
  keys_.clear();
  breakEnabled = true;
  breakPending = false;
  restored = false;
}

bool FakeKeyboard::KeyPressed() { return !keys_.empty() && keys_.front().first <= clock_.nowMs; }

// Does not look at the clock: a key due later is handed out at once. The 0 for an empty queue is
// also how an extended key begins, so KeyPressed has to be asked first.
uint8_t FakeKeyboard::ReadKey() {
  if (keys_.empty()) return 0;
  uint8_t b = keys_.front().second;
  keys_.pop_front();
  return b;
}

bool FakeKeyboard::TakeBreak() {
  bool b = breakPending;
  // Cleared on reading, so presses since the last call are reported once.
  breakPending = false;
  return b;
}

// ---- world ----

void FakeWorld::GoRemote() {
  ctx.S.LocalMode = false;
  ctx.S.PortIndex = 0;
  // Opened directly and not through PortOpen, so nothing is added to calls.
  port.isOpen = true;
  // From here PressBreak has no effect until break is enabled again.
  keyboard.breakEnabled = false;
}

}  // namespace tovrix
