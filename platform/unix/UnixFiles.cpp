#include "platform/unix/UnixFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/DosPath.h"
#include "platform/unix/FileFailureText.h"
#include "platform/unix/FileSizeLimit.h"
#include "platform/unix/MountTable.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixPlatform.h"

namespace tovrix {
namespace {

// File times come from a coarse kernel clock: a change made within this long of a
// listing may carry the very mtime the listing was validated with.
constexpr int64_t kMtimeGranularityNs = 100 * 1000000LL;
// How long such an untrustworthy listing still answers lookups.
constexpr int64_t kRacyReuseNs = 10 * 1000000LL;

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool Fits(const struct stat& st, bool wantDirectory) {
  return wantDirectory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// The directories of a DOS path exactly as it names them.
std::string DirectoryAsGiven(const MappedDosPath& mapped) {
  std::string dir = mapped.root;
  for (size_t i = 0; i + 1 < mapped.components.size(); ++i)
    if (mapped.components[i] != ".") dir = Join(dir, mapped.components[i]);
  return dir;
}

// FNV-1a over the name's upper case, so that names differing only in case meet.
size_t FoldedHash(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(FoldDosChar(c))) * 1099511628211ull;
  return static_cast<size_t>(h);
}

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

int DosCodeForOpenError(int err) {
  switch (err) {
    case ENOENT:
    case EISDIR:  // a directory is never a file that was found
      return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return 4;  // too many open files
    default: return kDosAccessDenied;
  }
}

// Opens path so that the open itself can never wait: a FIFO, a device or a file
// under a lease swapped in after the directory search would otherwise hold the
// visit in open() for good, beyond the reach of any signal. Only a regular file is
// kept; anything else counts as not there, as the search would have found it.
int OpenRegular(const std::string& path, int flags, int& fd, int& err) {
  do {
    fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    // A hang-up request must not be ridden out: the caller's retry pauses end it.
  } while (fd < 0 && errno == EINTR && HangUpSignal() == 0);
  if (fd < 0) {
    err = errno;
    return err == ENXIO ? kDosFileNotFound : DosCodeForOpenError(err);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    close(fd);
    return kDosFileNotFound;
  }
  // Reads and writes of a regular file block as they always have.
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    err = errno;
    close(fd);
    return DosCodeForOpenError(err);
  }
  return kDosOk;
}

// A whole-file OFD lock, as every open with a sharing mode takes it: 0 or the
// errno value of the refusal.
int LockWholeFile(int fd, int type) {
  struct flock lk {};
  lk.l_type = static_cast<short>(type);
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however it grows
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &lk);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

bool IsConflict(int err) { return err == EAGAIN || err == EACCES; }

}  // namespace

UnixFileSystem::UnixFileSystem(EnvLookup env) : env_(std::move(env)) {
  if (!env_) env_ = [](const char* name) -> const char* { return std::getenv(name); };
}

UnixFileSystem::~UnixFileSystem() {
  for (int fd : fds_) close(fd);
}

bool UnixFileSystem::StatPath(const std::string& path, struct stat& st) {
  ++statCalls_;
  return stat(path.c_str(), &st) == 0;
}

bool UnixFileSystem::IsRegularPath(const std::string& path, struct stat& st) {
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

const UnixFileSystem::Listing* UnixFileSystem::ListingOf(const std::string& dir,
                                                         const struct stat* dirStat) {
  struct stat st {};
  if (dirStat != nullptr) st = *dirStat;
  if ((dirStat == nullptr && !StatPath(dir, st)) || !S_ISDIR(st.st_mode)) {
    listings_.erase(dir);
    return nullptr;
  }
  timespec startedAt{};
  clock_gettime(CLOCK_REALTIME, &startedAt);
  auto it = listings_.find(dir);
  if (it != listings_.end()) {
    const Listing& l = it->second;
    if (l.dev == st.st_dev && l.ino == st.st_ino && Ns(l.mtime) == Ns(st.st_mtim)) {
      // A listing read just after a change cannot be trusted by its mtime, but it
      // may answer for a few milliseconds: a file made that close to the lookup
      // could as well have come just after it. Without this, every miss in a
      // freshly changed directory would read the whole listing again.
      if (!l.racy || Ns(startedAt) - Ns(l.readAt) < kRacyReuseNs) return &l;
    }
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    listings_.erase(dir);
    return nullptr;
  }
  ++listingReads_;
  Listing l;
  l.mtime = st.st_mtim;
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.racy = Ns(startedAt) - Ns(st.st_mtim) < kMtimeGranularityNs;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // ".", ".." and the hidden files
    l.names.emplace_back(e->d_name);
  }
  closedir(d);
  clock_gettime(CLOCK_REALTIME, &l.readAt);
  // No sort: only a wildcard search needs an order, and it picks its first match
  // itself; sorting 20,000 names would double the cost of a cold listing.
  size_t size = 16;
  while (size < l.names.size() * 2) size *= 2;
  l.slots.assign(size, 0);
  for (uint32_t i = 0; i < l.names.size(); ++i) {
    size_t at = FoldedHash(l.names[i]) & (size - 1);
    while (l.slots[at] != 0) at = (at + 1) & (size - 1);
    l.slots[at] = i + 1;
  }
  return &(listings_[dir] = std::move(l));
}

bool UnixFileSystem::TryCaseVariants(const std::string& dir, const std::string& name,
                                     bool wantDirectory, std::string& found, struct stat& st) {
  auto fits = [&](const std::string& real) {
    std::string path = Join(dir, real);
    if (!StatPath(path, st) || !Fits(st, wantDirectory)) return false;
    found = std::move(path);
    return true;
  };
  if (fits(name)) return true;
  // A hidden name has no other case the search would see: the listing leaves it out.
  if (name[0] == '.') return false;
  const std::string upper = FoldDosName(name);
  if (upper != name && fits(upper)) return true;
  const std::string lower = LowerDosName(name);
  return lower != name && lower != upper && fits(lower);
}

bool UnixFileSystem::PickFromListing(const std::string& dir, const std::string& name,
                                     bool wantDirectory, std::string& found, struct stat& st,
                                     const struct stat* dirStat) {
  const Listing* l = ListingOf(dir, dirStat);
  if (l == nullptr) return false;
  // The name as given, its upper and its lower case were tried already; any other
  // case of it comes after them, in byte order, whatever order the kernel lists.
  const std::string upper = FoldDosName(name), lower = LowerDosName(name);
  std::vector<const std::string*> others;
  const size_t mask = l->slots.size() - 1;
  for (size_t at = FoldedHash(name) & mask; l->slots[at] != 0; at = (at + 1) & mask) {
    const std::string& real = l->names[l->slots[at] - 1];
    if (SameDosName(real, name) && real != name && real != upper && real != lower)
      others.push_back(&real);
  }
  std::sort(others.begin(), others.end(), [&](const std::string* a, const std::string* b) {
    return DosCaseBefore(name, *a, *b);
  });
  for (const std::string* real : others) {
    std::string path = Join(dir, *real);
    if (StatPath(path, st) && Fits(st, wantDirectory)) {
      found = std::move(path);
      return true;
    }
  }
  return false;
}

bool UnixFileSystem::FindEntry(const std::string& dir, const std::string& name, bool wantDirectory,
                               std::string& found, struct stat& st, const struct stat* dirStat) {
  return TryCaseVariants(dir, name, wantDirectory, found, st) ||
         PickFromListing(dir, name, wantDirectory, found, st, dirStat);
}

int UnixFileSystem::ResolveDirectory(const MappedDosPath& mapped, std::string& dir,
                                     struct stat& dirStat) {
  // The directories as the path names them need one look; only a name in another
  // case makes the search go down them one by one.
  dir = DirectoryAsGiven(mapped);
  if (StatPath(dir, dirStat) && S_ISDIR(dirStat.st_mode)) return kDosOk;
  dir = mapped.root;
  bool known = false;  // dirStat is dir's
  for (size_t i = 0; i + 1 < mapped.components.size(); ++i) {
    const std::string& c = mapped.components[i];
    if (c == ".") continue;
    if (c == "..") {
      dir = Join(dir, "..");
      known = false;
      continue;
    }
    std::string next;
    struct stat nextStat {};
    if (!FindEntry(dir, c, true, next, nextStat, known ? &dirStat : nullptr))
      return kDosPathNotFound;
    dir = std::move(next);
    dirStat = nextStat;
    known = true;
  }
  if (!known && !(StatPath(dir, dirStat) && S_ISDIR(dirStat.st_mode))) return kDosPathNotFound;
  return kDosOk;
}

int UnixFileSystem::Resolve(const std::string& dosPath, std::string& linuxPath) {
  struct stat st {};
  return ResolveFile(dosPath, linuxPath, st);
}

int UnixFileSystem::ResolveFile(const std::string& dosPath, std::string& linuxPath,
                                struct stat& st) {
  const MappedDosPath mapped = MapDosPath(dosPath, env_);
  if (mapped.components.empty()) return kDosFileNotFound;
  const std::string& last = mapped.components.back();
  // Hidden files are not found, nor are "." and "..".
  const bool hidden = last[0] == '.';
  const bool pattern = HasWildcard(last);
  const std::string bare = WithoutTrailingDots(last);
  // The name with a trailing dot first, as it stands, then the name it stands for.
  auto tryName = [&](const std::string& dir) {
    if (bare != last && IsRegularPath(Join(dir, last), st)) {
      linuxPath = Join(dir, last);
      return true;
    }
    return !bare.empty() && TryCaseVariants(dir, bare, false, linuxPath, st);
  };
  // A board's names are mostly found as the host wrote them: one look, and none at
  // the directories on the way.
  const std::string asGiven = DirectoryAsGiven(mapped);
  if (!hidden && !pattern && tryName(asGiven)) return kDosOk;

  std::string dir;
  struct stat dirStat {};
  if (int rc = ResolveDirectory(mapped, dir, dirStat); rc != kDosOk) return rc;
  if (hidden) return kDosFileNotFound;

  if (pattern) {
    const Listing* l = ListingOf(dir, &dirStat);
    if (l == nullptr) return kDosPathNotFound;
    // The first match in name order, so that the answer does not depend on the
    // order in which the kernel lists the directory.
    const std::string* first = nullptr;
    struct stat candidate {};
    for (const std::string& real : l->names) {
      if ((first == nullptr || real < *first) && DosNameMatches(last, real) &&
          IsRegularPath(Join(dir, real), candidate)) {
        first = &real;
        st = candidate;
      }
    }
    if (first == nullptr) return kDosFileNotFound;
    linuxPath = Join(dir, *first);
    return kDosOk;
  }

  if (bare.empty()) return kDosFileNotFound;
  // Found in other directories than those tried above: their own case variants.
  if (dir != asGiven && tryName(dir)) return kDosOk;
  if (PickFromListing(dir, bare, false, linuxPath, st, &dirStat)) return kDosOk;
  return kDosFileNotFound;
}

void UnixFileSystem::NoteNotFound(const std::string& dosPath) {
  failure_.dosPath = dosPath;
  failure_.linuxPath.clear();
}

void UnixFileSystem::NoteRefused(const std::string& linuxPath, int err, Refused what) {
  failure_.dosPath.clear();
  failure_.linuxPath = linuxPath;
  failure_.err = err;
  failure_.lock = what == Refused::Lock;
}

FileFailure UnixFileSystem::LastFailure() const {
  if (!failure_.linuxPath.empty())
    return ExplainOpenFailure(failure_.linuxPath, failure_.err, failure_.lock);
  return ExplainMissingDosPath(failure_.dosPath, env_);
}

std::string UnixFileSystem::LinuxPathOf(const std::string& dosPath) {
  std::string path;
  return Resolve(dosPath, path) == kDosOk ? path : std::string();
}

int32_t UnixFileSystem::ProbeFileSize(const std::string& dosPath) {
  std::string path;
  struct stat st {};
  if (ResolveFile(dosPath, path, st) != kDosOk) {
    NoteNotFound(dosPath);
    return -1;
  }
  // Past the one size limit a file is not found, as a directory search that
  // reports sizes in 32 bits would not report it either.
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
    NoteRefused(path, EOVERFLOW, Refused::Open);
    return -1;
  }
  return static_cast<int32_t>(st.st_size);
}

int UnixFileSystem::OpenResolved(const std::string& dosPath, int flags, int lockType, FileId& id) {
  std::string path;
  // A missing directory means the file is not there: answering 2 rather than 3
  // makes a wrong host directory fail at once instead of after 70 seconds of
  // retries meant for files held by other nodes.
  if (int rc = Resolve(dosPath, path); rc != kDosOk) {
    NoteNotFound(dosPath);
    return rc == kDosPathNotFound ? kDosFileNotFound : rc;
  }
  if (beforeOpen_) beforeOpen_(path);
  int fd = -1;
  int err = 0;
  if (const int rc = OpenRegular(path, flags, fd, err); rc != kDosOk) {
    NoteRefused(path, err, Refused::Open);
    return rc;
  }
  if (lockType != F_UNLCK) {
    if (const int err = LockWholeFile(fd, lockType); err != 0) {
      close(fd);
      NoteRefused(path, err, Refused::Lock);
      if (IsConflict(err)) return kDosSharingViolation;
      if (err == ENOLCK) return kDosLockViolation;
      return kDosAccessDenied;
    }
  }
  fds_.insert(fd);
  id = fd;
  return kDosOk;
}

int UnixFileSystem::Open(const std::string& dosPath, uint8_t openMode, FileId& id) {
  const int access = openMode & 0x07;
  const int sharing = (openMode >> 4) & 0x07;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int lockType = F_UNLCK;
  if (sharing == 1 || sharing == 3) {
    // Deny read (and write): only an exclusive lock keeps readers out, and it
    // needs a descriptor open for writing.
    lockType = F_WRLCK;
    if (flags == O_RDONLY) flags = O_RDWR;
  } else if (sharing == 2) {
    // Deny write: a shared lock, which needs a descriptor open for reading.
    lockType = F_RDLCK;
    if (flags == O_WRONLY) flags = O_RDWR;
  }
  return OpenResolved(dosPath, flags, lockType, id);
}

int UnixFileSystem::OpenText(const std::string& dosPath, FileId& id) {
  return OpenResolved(dosPath, O_RDONLY, F_UNLCK, id);
}

int UnixFileSystem::Create(const std::string& dosPath, FileId& id) {
  const MappedDosPath mapped = MapDosPath(dosPath, env_);
  std::string dir;
  struct stat dirStat {};
  if (mapped.components.empty() || ResolveDirectory(mapped, dir, dirStat) != kDosOk) {
    NoteNotFound(dosPath);
    return kDosPathNotFound;
  }
  const std::string name = WithoutTrailingDots(mapped.components.back());
  if (name.empty() || name == "." || HasWildcard(name)) {
    NoteNotFound(dosPath);
    return kDosPathNotFound;
  }
  // An existing file under another case is the one a DOS create would hit.
  std::string path;
  struct stat st {};
  if (!FindEntry(dir, name, false, path, st, &dirStat)) path = Join(dir, name);
  if (beforeOpen_) beforeOpen_(path);
  int fd = -1;
  int err = 0;
  // Never truncate: another node may have created and filled it meanwhile; the
  // caller then simply opens it on its next attempt.
  if (const int rc = OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, fd, err); rc != kDosOk) {
    NoteRefused(path, err, Refused::Open);
    return rc == kDosFileNotFound ? kDosPathNotFound : rc;
  }
  fds_.insert(fd);
  id = fd;
  return kDosOk;
}

int UnixFileSystem::Seek(FileId id, uint32_t pos) {
  if (!Known(id)) return EBADF;
  return lseek(id, static_cast<off_t>(pos), SEEK_SET) < 0 ? errno : 0;
}

int UnixFileSystem::SeekEnd(FileId id, uint32_t& pos) {
  if (!Known(id)) return EBADF;
  const off_t at = lseek(id, 0, SEEK_END);
  if (at < 0) return errno;
  if (at > static_cast<off_t>(kMaxFileSize)) return EOVERFLOW;
  pos = static_cast<uint32_t>(at);
  return 0;
}

int UnixFileSystem::Tell(FileId id, uint32_t& pos) {
  if (!Known(id)) return EBADF;
  const off_t at = lseek(id, 0, SEEK_CUR);
  if (at < 0) return errno;
  if (at > static_cast<off_t>(kMaxFileSize)) return EOVERFLOW;
  pos = static_cast<uint32_t>(at);
  return 0;
}

int UnixFileSystem::Size(FileId id, uint32_t& size) {
  if (!Known(id)) return EBADF;
  struct stat st {};
  if (fstat(id, &st) != 0) return errno;
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) return EOVERFLOW;
  size = static_cast<uint32_t>(st.st_size);
  return 0;
}

int UnixFileSystem::Read(FileId id, void* buf, size_t n, size_t& got) {
  got = 0;
  if (!Known(id)) return EBADF;
  auto* p = static_cast<char*>(buf);
  while (got < n) {
    const ssize_t r = read(id, p + got, n - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r == 0) {
      break;  // end of file
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int UnixFileSystem::Write(FileId id, const void* buf, size_t n, size_t& put) {
  put = 0;
  if (!Known(id)) return EBADF;
  const auto* p = static_cast<const char*>(buf);
  // A record the file-size limit would cut is not begun: nothing torn is left.
  const off_t at = lseek(id, 0, SEEK_CUR);
  if (at >= 0 && CutByFileSizeLimit(at, n)) return 0;
  while (put < n) {
    const ssize_t w = write(id, p + put, n - put);
    if (w > 0) {
      put += static_cast<size_t>(w);
    } else if (w == 0) {
      break;
    } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      // A full disk, or a file at the file-size limit, is a short write, which
      // the caller reports.
      break;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int UnixFileSystem::Close(FileId id) {
  if (!Known(id)) return EBADF;
  fds_.erase(id);
  // Linux releases the descriptor even when close reports EINTR.
  if (close(id) != 0 && errno != EINTR) return errno;
  return 0;
}

LockCheck UnixFileSystem::CheckLocksExclude(const std::string& dosPath) {
  LockCheck check;
  auto notChecked = [&](const std::string& what, int err) {
    check.outcome = LockCheck::Outcome::NotChecked;
    check.err = err;
    check.reason = what + ": " + std::strerror(err);
    return check;
  };
  std::string path;
  if (Resolve(dosPath, path) != kDosOk) return notChecked("not found", ENOENT);
  check.linuxPath = AbsoluteForLog(path);
  // Both opens come before the first lock, so the file is held against other
  // nodes for two fcntl calls and nothing else.
  int reader = -1, writer = -1, err = 0;
  if (OpenRegular(path, O_RDONLY, reader, err) != kDosOk) return notChecked("not opened", err);
  // Opened as the save opens it, so a file only the save cannot open is named as such.
  if (OpenRegular(path, O_RDWR, writer, err) != kDosOk) {
    close(reader);
    return notChecked("not opened for writing", err);
  }
  const int readErr = LockWholeFile(reader, F_RDLCK);
  const int writeErr = readErr == 0 ? LockWholeFile(writer, F_WRLCK) : readErr;
  close(writer);
  close(reader);
  if (readErr != 0) {
    // Another node's write lock kept this one out: the locks exclude.
    if (IsConflict(readErr)) {
      check.outcome = LockCheck::Outcome::Exclude;
      return check;
    }
    return notChecked("read lock refused", readErr);
  }
  if (writeErr == 0) {
    check.outcome = LockCheck::Outcome::DoNotExclude;
    check.fileSystem = FileSystemTypeOf(path);
    return check;
  }
  if (!IsConflict(writeErr)) return notChecked("write lock refused", writeErr);
  check.outcome = LockCheck::Outcome::Exclude;
  return check;
}

std::unique_ptr<FileSystem> MakeUnixFileSystem() { return std::make_unique<UnixFileSystem>(); }

}  // namespace tovrix
