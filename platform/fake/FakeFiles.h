// The file system's test double.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"
#include "platform/fake/FakeClock.h"

namespace tovrix {

// An in-memory tree of directories and files that answers as the Linux side does.
// Paths follow the one DOS rule (platform/DosPath.h), with every drive mapped:
// drive X is the directory "X:", a leading '\' is drive C, a leading '/' a Linux
// path, anything else relative to the current directory. Names keep the case they
// were put with and are looked up exactly first, then ignoring case; names that
// start with a dot are hidden. Opens take the locks of their sharing modes, and
// these conflict between any two handles, as open-file-description locks do.
//
// Where it cannot be the same: the failure reason is the system's message alone
// (the real one adds where the path led and why), ".." never leaves a drive's
// root, and a virtual file is read-only (a write answers EIO).
class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(FakeClock& clock) : clock_(clock) {}

  struct File {
    std::string bytes;
    // Set: the file is this long and holds `pattern` over and over; bytes stays
    // empty, so a file of many gigabytes costs nothing.
    std::optional<uint64_t> virtualSize;
    std::string pattern;
    uint64_t heldUntilMs = 0;  // another node holds it until then
    bool heldForever = false;
    // This user may not write it: an open for writing is refused with EACCES, as
    // Linux refuses it to anyone but root.
    bool readOnly = false;
    uint64_t Length() const { return virtualSize ? *virtualSize : bytes.size(); }
  };

  // Setting up, as a test writes files on Linux: the directories on the way are
  // made, and the file gets exactly the name given (a file of that very name is
  // overwritten in place, so handles open on it see the new bytes).
  void Put(const std::string& path, const std::string& bytes);
  void Put(const std::string& path, const std::vector<uint8_t>& bytes);
  // A file of size bytes, pattern repeated, that is never held in memory.
  void PutVirtual(const std::string& path, uint64_t size, const std::string& pattern);
  void MakeDirectory(const std::string& path);
  // These find a file as the program does (exact name first, then ignoring case; a
  // trailing dot), hidden files included.
  void Remove(const std::string& path);
  bool Exists(const std::string& path) const;
  std::string Get(const std::string& path) const;  // empty when missing
  File* Find(const std::string& path);
  // Another node holds the file exclusively for ms from now (or for ever): every
  // open that takes a lock is refused, an open without one goes ahead. A missing
  // file is first put, empty.
  void HoldFor(const std::string& path, uint64_t ms);
  void HoldForever(const std::string& path);

  int openAttempts = 0;            // every Open and Create call
  int lockRefusals = 0;            // opens refused because another handle or node holds the file
  uint8_t lastOpenMode = 0;        // the DOS open mode of the latest Open
  int readErrno = 0;               // when set, every Read fails with it
  int openTextErrno = 0;           // when set, every OpenText of a file found is refused with it
  std::optional<size_t> diskRoom;  // when set, writes stop after this many more bytes
  // False: the tree is on a file system that does not carry locks between opens
  // (bindfs forwarding locks from several threads): every lock is granted, whatever
  // another handle or node holds, and CheckLocksExclude names fileSystemType.
  bool locksExclude = true;
  static constexpr const char* kFileSystemType = "fuse";
  std::string fileSystemType = kFileSystemType;
  std::vector<std::string> opened;  // paths of successful opens, in order
  // Runs at the start of every Open, Create and OpenText with the path asked for:
  // where another process may change the file after it was probed.
  std::function<void(const std::string&)> beforeOpen;
  // Every Read takes this long on the clock, as on a slow disk.
  unsigned readMs = 0;
  uint64_t bytesRead = 0;  // by every Read together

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
  // The path in the tree as far as it was followed, with the rest as asked; the
  // errno value the Linux side gives; and "No such file or directory", "locked by
  // another process" or the system's message for that value.
  FileFailure LastFailure() const override {
    ++failureExplanations;
    return lastFailure_;
  }
  mutable int failureExplanations = 0;  // calls of LastFailure
  std::string LinuxPathOf(const std::string& dosPath) override { return TreePath(dosPath); }
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  // Remembers the tree as it is now. Restore() brings back exactly that tree, with
  // no file open and the counters and failure settings above cleared, so many
  // runs can start from one board.
  void Snapshot();
  void Restore();
  // The file as the snapshot holds it; nullptr when it had none (or no snapshot).
  const File* InSnapshot(const std::string& path) const;
  // Where a path leads in the tree ("C:/BBS/USERS.DAT", as the file was put), or
  // empty text when it finds no file.
  std::string TreePath(const std::string& path) const;
  // The tree paths of the files that Create or Write touched since the start or
  // the last Restore: the only files whose bytes the program can have changed.
  const std::set<std::string>& Written() const { return written_; }

 private:
  enum class Lock { None, Shared, Exclusive };
  struct Dir {
    std::map<std::string, std::shared_ptr<File>> files;  // by name, in byte order
    std::set<std::string> dirs;
    // The names that are not hidden, by their upper-case form: a look that
    // ignores case is one find, not a pass over a big directory.
    std::map<std::string, std::set<std::string>> foldedFiles, foldedDirs;
    void AddFile(const std::string& name, std::shared_ptr<File> file);
    bool AddDir(const std::string& name);  // false: it was there
    void RemoveFile(const std::string& name);
  };
  struct Handle {
    std::shared_ptr<File> file;
    std::string path;  // in the tree
    uint64_t pos = 0;
    bool canRead = false, canWrite = false;
    Lock lock = Lock::None;
  };
  // Where a path led: the directory reached, the file found in it (or none), and
  // for a failure the DOS code, the errno value and the path as far as followed.
  struct Found {
    int code = kDosOk;
    std::string dir, name;
    std::shared_ptr<File> file;
    int err = 0;
    std::string followed;
  };
  enum class Sight { Program, Everything };

  using Tree = std::map<std::string, Dir>;  // by their path in the tree
  Dir* DirAt(const std::string& path);
  const Dir* DirAt(const std::string& path) const;
  static const Dir* DirIn(const Tree& tree, const std::string& path);
  bool WalkIn(const Tree& tree, const std::string& dosPath, Found& f, std::string& last) const;
  // Valid until a name comes or goes.
  const Found& Resolve(const std::string& dosPath, Sight sight) const;
  Found ResolveIn(const Tree& tree, const std::string& dosPath, Sight sight) const;
  static Tree DeepCopy(const Tree& tree);
  static File* FileIn(Tree& tree, const std::string& treePath);
  // A name came or went: what paths resolve to may differ now.
  void Reshaped();
  // Makes the directories of path (all but its last name when name is given, which
  // then gets that last name); returns where they end.
  std::string PutPath(const std::string& path, std::string* name);
  File& PutFile(const std::string& path);
  void SetFailure(const std::string& path, int err, bool lock = false);
  int Adopt(std::shared_ptr<File> file, std::string treePath, bool canRead, bool canWrite,
            Lock lock, const std::string& dosPath, FileId& id);

  FakeClock& clock_;
  FileFailure lastFailure_;
  Tree dirs_;  // a root is made when first used
  std::optional<Tree> snapshot_;
  std::set<std::string> written_;
  // Since the snapshot: the tree paths of files whose bytes or holds may have
  // changed, and whether a name came or went. A restore then copies back just
  // those files, and the whole tree only when its shape changed.
  std::set<std::string> touched_;
  bool reshaped_ = false;
  // Paths already resolved, for each sight, while the tree keeps its shape: a run
  // probes the same few hundred names again and again.
  mutable std::unordered_map<std::string, Found> resolved_[2];
  std::map<FileId, Handle> handles_;
  FileId next_ = 1;
};

}  // namespace tovrix
