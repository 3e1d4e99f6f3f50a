/*
 * Simulates a DOS file system in memory as a tree of directories keyed by path, with each file's
 * contents in a shared File object that handles, cached lookups and the tree point to. A DOS path
 * is walked to a directory and a name, and the result is cached until names change. Opens check
 * access and locks against other handles and simulated time; transfers then work at the handle's
 * own position. Test setup changes the tree directly. Snapshot keeps a copy of the tree, and
 * Restore goes back to it and drops the open handles.
 */
#include "platform/fake/FakeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "platform/DosPath.h"

namespace tovrix {

namespace {

// Every drive is mapped: drive X is the directory "X:".
const char* FakeDriveRoot(const char* var) {
  static const char* const kRoots[] = {
      "A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:",
      "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:", "Z:"};
  static constexpr char kPrefix[] = "TOVRIX_DRIVE_";
  constexpr size_t n = sizeof kPrefix - 1;
  if (std::strncmp(var, kPrefix, n) != 0) return nullptr;
  const char letter = var[n];
  if (letter < 'A' || letter > 'Z' || var[n + 1] != '\0') return nullptr;
  return kRoots[letter - 'A'];
}

MappedDosPath Map(const std::string& dosPath) { return MapDosPath(dosPath, FakeDriveRoot); }

// The current directory is the root "", so relative paths stay as they were asked.
std::string Root(const MappedDosPath& m) { return m.root == "." ? std::string() : m.root; }

// Roots count as existing before anything is put in them: the current directory (empty text), the
// Unix root and a drive such as "C:". Both DirAt and DirIn rely on this.
bool IsRoot(const std::string& dir) {
  return dir.empty() || dir == "/" || (dir.size() == 2 && dir[1] == ':');
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string JoinFrom(std::string dir, const std::vector<std::string>& parts, size_t from) {
  for (size_t i = from; i < parts.size(); ++i) dir = Join(dir, parts[i]);
  return dir;
}

std::string Parent(const std::string& dir) {
  if (IsRoot(dir)) return dir;
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return dir.substr(0, slash);
}

// The entry a DOS name stands for: the exact name, else the one of those that
// differ only in case that wins by DosCaseBefore. Hidden names are left out of
// the second look, as a directory listing leaves them out.
template <typename Entries>
const std::string* Pick(const Entries& entries,
                        const std::map<std::string, std::set<std::string>>& folded,
                        const std::string& name) {
  if (auto it = entries.find(name); it != entries.end()) {
    if constexpr (std::is_same_v<typename Entries::value_type, std::string>)
      return &*it;
    else
      return &it->first;
  }
  auto it = folded.find(FoldDosName(name));
  if (it == folded.end() || it->second.empty()) return nullptr;
  return &*std::min_element(
      it->second.begin(), it->second.end(),
      [&](const std::string& a, const std::string& b) { return DosCaseBefore(name, a, b); });
}

template <typename Dir>
const std::string* PickFile(const Dir& d, const std::string& name) {
  return Pick(d.files, d.foldedFiles, name);
}

template <typename Dir>
const std::string* PickDir(const Dir& d, const std::string& name) {
  return Pick(d.dirs, d.foldedDirs, name);
}

// What a directory search reports for a file: a size, or -1 past the limit.
int32_t SizeFound(const FakeFileSystem::File& f) {
  return f.Length() > kMaxFileSize ? -1 : static_cast<int32_t>(f.Length());
}

}  // namespace

// files and foldedFiles must change together, or a name would be found in one case and missed in
// another. Hidden names stay out of the folded index, so only their exact spelling finds them.
void FakeFileSystem::Dir::AddFile(const std::string& name, std::shared_ptr<File> file) {
  files[name] = std::move(file);
  if (name[0] != '.') foldedFiles[FoldDosName(name)].insert(name);
}

bool FakeFileSystem::Dir::AddDir(const std::string& name) {
  if (!dirs.insert(name).second) return false;
  if (name[0] != '.') foldedDirs[FoldDosName(name)].insert(name);
  return true;
}

void FakeFileSystem::Dir::RemoveFile(const std::string& name) {
  if (!files.erase(name) || name[0] == '.') return;
  auto it = foldedFiles.find(FoldDosName(name));
  it->second.erase(name);
  if (it->second.empty()) foldedFiles.erase(it);
}

FakeFileSystem::Dir* FakeFileSystem::DirAt(const std::string& path) {
  if (auto it = dirs_.find(path); it != dirs_.end()) return &it->second;
  return IsRoot(path) ? &dirs_[path] : nullptr;
}

const FakeFileSystem::Dir* FakeFileSystem::DirAt(const std::string& path) const {
  return DirIn(dirs_, path);
}

const FakeFileSystem::Dir* FakeFileSystem::DirIn(const Tree& tree, const std::string& path) {
  static const Dir kEmptyRoot;
  if (auto it = tree.find(path); it != tree.end()) return &it->second;
  return IsRoot(path) ? &kEmptyRoot : nullptr;
}

// Follows all but the last component and hands that one back in last, unchecked, so that Create
// can use the walk for a name that does not exist yet. On failure f holds the code, the errno
// value and the path as far as it could be followed.
bool FakeFileSystem::WalkIn(const Tree& tree, const std::string& dosPath, Found& f,
                            std::string& last) const {
  const MappedDosPath m = Map(dosPath);
  const std::vector<std::string>& parts = m.components;
  std::string dir = Root(m);
  if (parts.empty()) {
    f.code = kDosFileNotFound;
    f.err = ENOENT;
    f.followed = dir;
    return false;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& c = parts[i];
    if (c == ".") continue;
    if (c == "..") {
      dir = Parent(dir);
      continue;
    }
    // d is not null here: dir is a root, a directory that PickDir found or the parent of one, and
    // PutPath gives each directory it adds a node of its own.
    const Dir* d = DirIn(tree, dir);
    if (const std::string* next = PickDir(*d, c)) {
      dir = Join(dir, *next);
      continue;
    }
    f.code = kDosPathNotFound;
    // A file in the way is told apart from a missing directory. With C:/TX present but no SUB in
    // it, SUB\A.DAT below it is reported as C:/TX/SUB/A.DAT with ENOENT; if SUB is a file, the
    // errno value is ENOTDIR.
    if (const std::string* file = PickFile(*d, c)) {
      f.err = ENOTDIR;
      f.followed = JoinFrom(Join(dir, *file), parts, i + 1);
    } else {
      f.err = ENOENT;
      f.followed = JoinFrom(dir, parts, i);
    }
    return false;
  }
  f.dir = dir;
  last = parts.back();
  return true;
}

const FakeFileSystem::Found& FakeFileSystem::Resolve(const std::string& dosPath,
                                                     Sight sight) const {
  // The two sights get separate maps because one path can give different results: a hidden file is
  // there for Everything and missing for Program. Misses are cached as well. The returned
  // reference lasts until Reshaped or a full map clears the entry, so callers must finish with it
  // before the next change of names or lookup.
  auto& known = resolved_[sight == Sight::Program ? 0 : 1];
  if (auto it = known.find(dosPath); it != known.end()) return it->second;
  if (known.size() >= 4096) known.clear();  // made-up paths must not pile up
  return known.emplace(dosPath, ResolveIn(dirs_, dosPath, sight)).first->second;
}

FakeFileSystem::Found FakeFileSystem::ResolveIn(const Tree& tree, const std::string& dosPath,
                                                Sight sight) const {
  Found f;
  std::string last;
  if (!WalkIn(tree, dosPath, f, last)) return f;
  const Dir* d = DirIn(tree, f.dir);
  auto found = [&](const std::string& name) {
    f.name = name;
    f.file = d->files.at(name);
    return f;
  };
  auto missing = [&](int err, const std::string& path) {
    f.code = kDosFileNotFound;
    f.err = err;
    f.followed = path;
    return f;
  };
  // Only the Program sight treats * and ? as wildcards and hides names that begin with a dot; for
  // Everything the last component is matched as a name.
  if (sight == Sight::Program) {
    if (last[0] == '.') return missing(ENOENT, Join(f.dir, last));
    if (HasWildcard(last)) {
      // The first match in name order, as the search on Linux picks it.
      for (const auto& [name, file] : d->files)
        if (name[0] != '.' && DosNameMatches(last, name)) return found(name);
      return missing(ENOENT, Join(f.dir, last));
    }
  }
  // A name stored with its trailing dot wins over the one without it: "README." finds a file
  // "README." if there is one, else "README" in any mix of cases.
  const std::string bare = WithoutTrailingDots(last);
  if (bare != last && d->files.count(last)) return found(last);
  if (!bare.empty())
    if (const std::string* name = PickFile(*d, bare)) return found(*name);
  if (const std::string* name = PickDir(*d, bare)) return missing(EISDIR, Join(f.dir, *name));
  return missing(ENOENT, Join(f.dir, last));
}

void FakeFileSystem::SetFailure(const std::string& path, int err, bool lock) {
  // Assigned in place: a run probes hundreds of missing files, and each new
  // pair of strings would be two allocations. The system's text for the last
  // value is kept, as the same failure comes again and again.
  thread_local int textErr = 0;
  thread_local std::string text;
  if (!lock && (text.empty() || err != textErr)) {
    textErr = err;
    text.assign(std::strerror(err));
  }
  lastFailure_.linuxPath.assign(path);
  if (lock)
    lastFailure_.reason.assign("locked by another process");
  else
    lastFailure_.reason.assign(text);
  lastFailure_.err = err;
}

// With name set, the last component is handed back there and only the ones before it become
// directories; with null all of them do. Names are matched exactly here, unlike in lookups, so
// components TX and tx make two directories.
std::string FakeFileSystem::PutPath(const std::string& path, std::string* name) {
  const MappedDosPath m = Map(path);
  const std::vector<std::string>& parts = m.components;
  if (parts.empty()) throw std::invalid_argument("no file name in \"" + path + "\"");
  std::string dir = Root(m);
  DirAt(dir);
  const size_t directories = name ? parts.size() - 1 : parts.size();
  for (size_t i = 0; i < directories; ++i) {
    const std::string& c = parts[i];
    if (c == ".") continue;
    if (c == "..") {
      dir = Parent(dir);
      continue;
    }
    Dir& d = *DirAt(dir);
    if (d.files.count(c)) throw std::logic_error(path + ": " + Join(dir, c) + " is a file");
    if (d.AddDir(c)) Reshaped();
    dir = Join(dir, c);
    dirs_[dir];
  }
  if (name) *name = parts.back();
  return dir;
}

FakeFileSystem::File& FakeFileSystem::PutFile(const std::string& path) {
  std::string name;
  const std::string dir = PutPath(path, &name);
  Dir& d = *DirAt(dir);
  if (name == "." || name == ".." || d.dirs.count(name))
    throw std::logic_error(path + " names a directory");
  touched_.insert(Join(dir, name));
  // An existing File is reused, not replaced, so open handles and cached lookups see the new
  // contents and Restore can put the old ones back in place.
  if (auto it = d.files.find(name); it != d.files.end()) return *it->second;
  auto file = std::make_shared<File>();
  d.AddFile(name, file);
  Reshaped();
  return *file;
}

void FakeFileSystem::Put(const std::string& path, const std::string& bytes) {
  File& f = PutFile(path);
  f.bytes = bytes;
  // A set virtualSize takes precedence over bytes in Get and Read, so it has to go.
  f.virtualSize.reset();
}

void FakeFileSystem::PutVirtual(const std::string& path, uint64_t size,
                                const std::string& pattern) {
  File& f = PutFile(path);
  f.bytes.clear();
  f.virtualSize = size;
  // Get and Read take positions modulo the pattern's length, so it must not be empty; an empty one
  // becomes a single zero byte.
  f.pattern = pattern.empty() ? std::string(1, '\0') : pattern;
}

void FakeFileSystem::Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  Put(path, std::string(bytes.begin(), bytes.end()));
}

void FakeFileSystem::MakeDirectory(const std::string& path) { PutPath(path, nullptr); }

void FakeFileSystem::Remove(const std::string& path) {
  const Found f = Resolve(path, Sight::Everything);
  if (f.code != kDosOk) return;
  DirAt(f.dir)->RemoveFile(f.name);
  Reshaped();
}

bool FakeFileSystem::Exists(const std::string& path) const {
  return Resolve(path, Sight::Everything).code == kDosOk;
}

std::string FakeFileSystem::Get(const std::string& path) const {
  const Found& found = Resolve(path, Sight::Everything);
  if (found.code != kDosOk) return std::string();
  const File& f = *found.file;
  if (!f.virtualSize) return f.bytes;
  std::string out(static_cast<size_t>(*f.virtualSize), '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = f.pattern[i % f.pattern.size()];
  return out;
}

FakeFileSystem::File* FakeFileSystem::Find(const std::string& path) {
  // The caller may change it.
  const Found& f = Resolve(path, Sight::Everything);
  // While no name has changed, Restore copies back only touched files, so without this a change
  // made through the returned pointer would survive it.
  if (f.file) touched_.insert(Join(f.dir, f.name));
  return f.file.get();
}

// A file that is not there yet is made empty, then held. Open refuses a lock while nowMs is below
// heldUntilMs: a hold of 500 set at 43200000 still refuses at 43200499 and no longer at 43200500.
void FakeFileSystem::HoldFor(const std::string& path, uint64_t ms) {
  File* f = Find(path);
  (f ? *f : PutFile(path)).heldUntilMs = clock_.nowMs + ms;
}

void FakeFileSystem::HoldForever(const std::string& path) {
  File* f = Find(path);
  (f ? *f : PutFile(path)).heldForever = true;
}

int FakeFileSystem::Adopt(std::shared_ptr<File> file, std::string treePath, bool canRead,
                          bool canWrite, Lock lock, const std::string& dosPath, FileId& id) {
  id = next_++;
  handles_[id] = Handle{std::move(file), std::move(treePath), 0, canRead, canWrite, lock};
  opened.push_back(dosPath);
  return kDosOk;
}

int32_t FakeFileSystem::ProbeFileSize(const std::string& dosPath) {
  const Found& f = Resolve(dosPath, Sight::Program);
  if (f.code != kDosOk) {
    SetFailure(f.followed, f.err);
    return -1;
  }
  if (f.file->Length() > kMaxFileSize) SetFailure(Join(f.dir, f.name), EOVERFLOW);
  return SizeFound(*f.file);
}

int FakeFileSystem::Open(const std::string& dosPath, uint8_t openMode, FileId& id) {
  ++openAttempts;
  lastOpenMode = openMode;
  // The hook runs before the lookup, so a file it adds, removes or holds counts for this very
  // open.
  if (beforeOpen) beforeOpen(dosPath);
  // The access and the lock, as the Linux side derives them from the mode.
  const int access = openMode & 0x07;
  const int sharing = (openMode >> 4) & 0x07;
  // Mode 0x20 has access 0 and sharing 2: reading under a shared lock. Mode 0x12 has access 2 and
  // sharing 1: reading and writing under an exclusive lock. An exclusive lock turns on both rights
  // whatever the access bits say, so it is refused on a read-only file.
  bool canRead = access != 1, canWrite = access != 0;
  Lock lock = Lock::None;
  if (sharing == 1 || sharing == 3) {
    lock = Lock::Exclusive;
    canRead = canWrite = true;
  } else if (sharing == 2) {
    lock = Lock::Shared;
    canRead = true;
  }
  const Found& f = Resolve(dosPath, Sight::Program);
  if (f.code != kDosOk) {
    SetFailure(f.followed, f.err);
    return kDosFileNotFound;
  }
  if (canWrite && f.file->readOnly) {
    SetFailure(Join(f.dir, f.name), EACCES);
    return kDosAccessDenied;
  }
  if (lock != Lock::None && locksExclude) {
    // A hold acts as another node's exclusive lock and so refuses shared locks too. Among handles,
    // two shared locks get along and a pair with an exclusive one conflicts. File objects are
    // compared, not paths, so different spellings of one name still meet.
    bool refused = f.file->heldForever || clock_.nowMs < f.file->heldUntilMs;
    for (const auto& [other, h] : handles_)
      if (h.file == f.file && h.lock != Lock::None &&
          (lock == Lock::Exclusive || h.lock == Lock::Exclusive))
        refused = true;
    if (refused) {
      ++lockRefusals;
      SetFailure(Join(f.dir, f.name), EAGAIN, true);
      return kDosSharingViolation;
    }
  }
  return Adopt(f.file, Join(f.dir, f.name), canRead, canWrite, lock, dosPath, id);
}

int FakeFileSystem::Create(const std::string& dosPath, FileId& id) {
  ++openAttempts;
  if (beforeOpen) beforeOpen(dosPath);
  // WalkIn is used instead of Resolve because the name itself should be missing and only its
  // directory must exist. Any failure of the walk becomes a path not found, even where the walk
  // itself says kDosFileNotFound.
  Found f;
  std::string last;
  if (!WalkIn(dirs_, dosPath, f, last)) {
    SetFailure(f.followed, f.err);
    return kDosPathNotFound;
  }
  const std::string name = WithoutTrailingDots(last);
  if (name.empty() || HasWildcard(name)) {
    SetFailure(Join(f.dir, last), ENOENT);
    return kDosPathNotFound;
  }
  Dir& d = *DirAt(f.dir);
  // Never over an existing file, whatever its case: another node may have made it
  // meanwhile, and the caller then opens it on its next attempt.
  const std::string* existing = PickFile(d, name);
  if (existing || d.dirs.count(name)) {
    SetFailure(Join(f.dir, existing ? *existing : name), EEXIST);
    return kDosAccessDenied;
  }
  auto file = std::make_shared<File>();
  d.AddFile(name, file);
  Reshaped();
  written_.insert(Join(f.dir, name));
  return Adopt(std::move(file), Join(f.dir, name), true, true, Lock::None, dosPath, id);
}

int FakeFileSystem::OpenText(const std::string& dosPath, FileId& id) {
  if (beforeOpen) beforeOpen(dosPath);
  const Found& f = Resolve(dosPath, Sight::Program);
  if (f.code != kDosOk) {
    SetFailure(f.followed, f.err);
    return kDosFileNotFound;
  }
  // Reached only for a file that exists, so a missing file is still reported as missing. Holds and
  // the locks of other handles play no part in this open.
  if (openTextErrno) {
    SetFailure(Join(f.dir, f.name), openTextErrno);
    return kDosAccessDenied;
  }
  return Adopt(f.file, Join(f.dir, f.name), true, false, Lock::None, dosPath, id);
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
  it->second.pos = it->second.file->Length();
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
  const uint64_t length = it->second.file->Length();
  if (length > kMaxFileSize) return EOVERFLOW;
  size = static_cast<uint32_t>(length);
  return 0;
}

int FakeFileSystem::Read(FileId id, void* buf, size_t n, size_t& got) {
  got = 0;
  auto it = handles_.find(id);
  if (it == handles_.end() || !it->second.canRead) return EBADF;
  // An injected error returns before Spend, so a failing read takes no simulated time and leaves
  // the position alone.
  if (readErrno) return readErrno;
  clock_.Spend(readMs);
  const File& f = *it->second.file;
  const uint64_t pos = it->second.pos;
  if (pos < f.Length()) {
    // With 100 bytes and pos at 90, a request for 20 gets 10. At or past the end got stays 0 with
    // no error, which is how the caller sees the end of the file.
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
  if (it == handles_.end() || !it->second.canWrite) return EBADF;
  File& f = *it->second.file;
  if (f.virtualSize) return EIO;  // only ever read
  written_.insert(it->second.path);
  touched_.insert(it->second.path);
  std::string& bytes = f.bytes;
  size_t count = n;
  if (diskRoom) {
    // A full disk shows as a short count, not as an error: with room for 10, a write of 16 puts 10
    // and the next puts 0, both returning 0.
    count = std::min(n, *diskRoom);
    *diskRoom -= count;
  }
  // A position past the end leaves a gap of zero bytes: 2 bytes written at 10 into a file of 4
  // make it 12 long, with bytes 4 to 9 zero.
  if (bytes.size() < it->second.pos + count) bytes.resize(it->second.pos + count, '\0');
  std::memcpy(bytes.data() + it->second.pos, buf, count);
  it->second.pos += count;
  put = count;
  return 0;
}

int FakeFileSystem::Close(FileId id) {
  // The handle's lock goes with it.
  return handles_.erase(id) ? 0 : EBADF;
}

LockCheck FakeFileSystem::CheckLocksExclude(const std::string& dosPath) {
  LockCheck check;
  const Found& f = Resolve(dosPath, Sight::Program);
  auto notChecked = [&](const char* what, int err) {
    check.err = err;
    check.reason = std::string(what) + ": " + std::strerror(err);
    return check;
  };
  if (f.code != kDosOk) return notChecked("not found", ENOENT);
  check.linuxPath = Join(f.dir, f.name);
  if (f.file->readOnly) return notChecked("not opened for writing", EACCES);
  // Two opens of the file, which hold no lock between calls: only the tree's own
  // nature decides.
  if (locksExclude) {
    check.outcome = LockCheck::Outcome::Exclude;
  } else {
    check.outcome = LockCheck::Outcome::DoNotExclude;
    check.fileSystem = fileSystemType;
  }
  return check;
}

// ---- port ----

FakeFileSystem::Tree FakeFileSystem::DeepCopy(const Tree& tree) {
  // Copying the tree copies only the pointers to the files, so without the loop a write to a live
  // file would change the snapshot as well.
  Tree copy = tree;
  for (auto& [path, dir] : copy)
    for (auto& [name, file] : dir.files) file = std::make_shared<File>(*file);
  return copy;
}

FakeFileSystem::File* FakeFileSystem::FileIn(Tree& tree, const std::string& treePath) {
  const size_t slash = treePath.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string()
                          : slash == 0               ? std::string("/")
                                                     : treePath.substr(0, slash);
  const std::string name = slash == std::string::npos ? treePath : treePath.substr(slash + 1);
  auto d = tree.find(dir);
  if (d == tree.end()) return nullptr;
  auto f = d->second.files.find(name);
  return f == d->second.files.end() ? nullptr : f->second.get();
}

// Must go with every change of names: cached hits and misses would otherwise go on answering for
// the old tree, and Restore would take its short way and leave added or removed names as they are.
void FakeFileSystem::Reshaped() {
  reshaped_ = true;
  resolved_[0].clear();
  resolved_[1].clear();
}

void FakeFileSystem::Snapshot() {
  snapshot_ = DeepCopy(dirs_);
  touched_.clear();
  reshaped_ = false;
}

void FakeFileSystem::Restore() {
  if (snapshot_) {
    if (reshaped_) {
      dirs_ = DeepCopy(*snapshot_);
      // The cached lookups still point to File objects of the tree just replaced. The flag this
      // sets is taken back below.
      Reshaped();
    } else {
      // Same names, same File objects: only the bytes and holds go back.
      for (const std::string& path : touched_)
        if (File* live = FileIn(dirs_, path))
          if (const File* was = FileIn(*snapshot_, path)) *live = *was;
    }
  }
  touched_.clear();
  reshaped_ = false;
  handles_.clear();
  openAttempts = 0;
  lockRefusals = 0;
  lastOpenMode = 0;
  readErrno = 0;
  openTextErrno = 0;
  diskRoom.reset();
  locksExclude = true;
  fileSystemType = kFileSystemType;
  opened.clear();
  beforeOpen = nullptr;
  readMs = 0;
  bytesRead = 0;
  lastFailure_.linuxPath.clear();
  lastFailure_.reason.clear();
  lastFailure_.err = 0;
  written_.clear();
}

const FakeFileSystem::File* FakeFileSystem::InSnapshot(const std::string& path) const {
  if (!snapshot_) return nullptr;
  // Goes around the cache, which knows only the live tree. The pointer stays good after f is gone
  // because the snapshot holds the File too.
  const Found f = ResolveIn(*snapshot_, path, Sight::Everything);
  return f.code == kDosOk ? f.file.get() : nullptr;
}

std::string FakeFileSystem::TreePath(const std::string& path) const {
  const Found& f = Resolve(path, Sight::Everything);
  return f.code == kDosOk ? Join(f.dir, f.name) : std::string();
}

}  // namespace tovrix
