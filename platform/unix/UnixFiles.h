// DOS files on Linux: DOS paths found case-insensitively, DOS sharing modes as
// open-file-description locks, DOS error codes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"
#include "platform/DosPath.h"

namespace tovrix {

class UnixFileSystem : public FileSystem {
 public:
  // env looks up the drive variables (std::getenv when empty).
  explicit UnixFileSystem(EnvLookup env = {});
  ~UnixFileSystem() override;

  int32_t ProbeFileSize(const std::string& dosPath) override;
  int Open(const std::string& dosPath, uint8_t openMode, FileId& id) override;
  int Create(const std::string& dosPath, FileId& id) override;
  int OpenText(const std::string& dosPath, FileId& id) override;
  int Seek(FileId id, uint32_t pos) override;
  int SeekEnd(FileId id, uint32_t& pos) override;
  int Tell(FileId id, uint32_t& pos) override;
  int Size(FileId id, uint32_t& size) override;
  int Read(FileId id, void* buf, size_t n, size_t& got) override;
  int Write(FileId id, const void* buf, size_t n, size_t& put) override;
  int Close(FileId id) override;
  LockCheck CheckLocksExclude(const std::string& dosPath) override;
  FileFailure LastFailure() const override;
  std::string LinuxPathOf(const std::string& dosPath) override;

  // The Linux path a DOS path names: kDosOk with the path of an existing regular
  // file, kDosFileNotFound, or kDosPathNotFound when a directory on the way is
  // missing.
  int Resolve(const std::string& dosPath, std::string& linuxPath);

  // How many times a directory's listing was read (the cache's misses).
  int ListingReads() const { return listingReads_; }
  // How many times a path's status was asked of the kernel by the look-ups.
  int StatCalls() const { return statCalls_; }

  // Runs between finding a file and opening it, with its Linux path: where another
  // process may swap the file for something else. For tests.
  void SetBeforeOpen(std::function<void(const std::string&)> hook) {
    beforeOpen_ = std::move(hook);
  }

 private:
  struct Listing {
    timespec mtime{};
    dev_t dev = 0;
    ino_t ino = 0;
    bool racy = false;  // read so soon after a change that a later one may share its mtime
    timespec readAt{};
    std::vector<std::string> names;  // as the kernel lists them, dot-files left out
    // Open-addressing table over names by their case-folded hash: entry i + 1 for
    // names[i], 0 for an empty slot. No string is copied to build it.
    std::vector<uint32_t> slots;
  };

  // One stat of path: what a look-up learns of it is kept by that look-up alone,
  // as other nodes create and remove files between two.
  bool StatPath(const std::string& path, struct stat& st);
  bool IsRegularPath(const std::string& path, struct stat& st);
  // dirStat, when given, is the directory's status as this look-up found it.
  const Listing* ListingOf(const std::string& dir, const struct stat* dirStat = nullptr);
  // name in dir by the DOS rule: one look each at the name as given, its upper and
  // its lower case; st is the status of what was found.
  bool TryCaseVariants(const std::string& dir, const std::string& name, bool wantDirectory,
                       std::string& found, struct stat& st);
  // Any other case of name in dir's listing, once those three did not fit.
  bool PickFromListing(const std::string& dir, const std::string& name, bool wantDirectory,
                       std::string& found, struct stat& st, const struct stat* dirStat);
  bool FindEntry(const std::string& dir, const std::string& name, bool wantDirectory,
                 std::string& found, struct stat& st, const struct stat* dirStat);
  // The directory of a DOS path, with its status.
  int ResolveDirectory(const MappedDosPath& mapped, std::string& dir, struct stat& dirStat);
  int ResolveFile(const std::string& dosPath, std::string& linuxPath, struct stat& st);
  int OpenResolved(const std::string& dosPath, int flags, int lockType, FileId& id);
  bool Known(FileId id) const { return fds_.count(id) != 0; }
  // Failures are only noted here; the words for them are found when asked, since
  // most failed look-ups (the catalogue's probes) are expected and never shown.
  void NoteNotFound(const std::string& dosPath);
  enum class Refused { Open, Lock };
  void NoteRefused(const std::string& linuxPath, int err, Refused what);

  EnvLookup env_;
  std::unordered_map<std::string, Listing> listings_;
  std::set<int> fds_;
  int listingReads_ = 0;
  int statCalls_ = 0;
  struct Failure {
    std::string dosPath;    // a look-up that found nothing
    std::string linuxPath;  // or a file found but not opened
    int err = 0;
    bool lock = false;
  } failure_;

  std::function<void(const std::string&)> beforeOpen_;
};

}  // namespace tovrix
