/*
 * Turns a failed look-up, open or lock into a Linux path, an errno value and a readable reason.
 * For a DOS path the walk starts at the root MapDosPath gives and goes down one component at a
 * time through FindAny; the first step that fails settles the answer. The disk is read afresh, so
 * the result tells how things stand now, which may differ from what the failed look-up saw. An
 * open or lock failure needs no walk: the caller's errno is put into words.
 */
#include "platform/unix/FileFailureText.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tovrix {
namespace {

std::string Join(const std::string& dir, const std::string& name) {
  // An empty dir adds no slash, otherwise a relative name would turn into one under the root.
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of dir that a DOS name stands for, of any kind: the exact name, else
// the first whose name differs only in case. Only read when something failed, so
// it takes no part in the look-up's cache.
bool FindAny(const std::string& dir, const std::string& name, std::string& found, struct stat& st) {
  if (stat(Join(dir, name).c_str(), &st) == 0) {
    found = Join(dir, name);
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    // Skipping dot names keeps "." and ".." out of the match too. An entry that stat refuses, such
    // as a dangling link, is passed over and the search goes on; on success st describes the entry
    // found.
    if (e->d_name[0] != '.' && SameDosName(e->d_name, name) &&
        stat(Join(dir, e->d_name).c_str(), &st) == 0) {
      found = Join(dir, e->d_name);
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// The drive a DOS path starts on: its letter, 'C' for a leading '\', 0 for none.
char DriveOf(const std::string& dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(dosPath[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
  if (!dosPath.empty() && dosPath[0] == '\\') return 'C';
  return 0;
}

}  // namespace

std::string AbsoluteForLog(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  // Without a current directory the path is returned still relative. In /srv, "./a" and "a" both
  // give /srv/a.
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string rest = path;
  if (rest == ".") return cwd;
  if (rest.rfind("./", 0) == 0) rest = rest.substr(2);
  return Join(cwd, rest);
}

FileFailure ExplainMissingDosPath(const std::string& dosPath, const EnvLookup& env) {
  const MappedDosPath mapped = MapDosPath(dosPath, env);
  const std::vector<std::string>& parts = mapped.components;
  const char drive = DriveOf(dosPath);
  const std::string var = drive ? std::string("TOVRIX_DRIVE_") + drive : std::string();
  // env may be an empty function, so it is tested before the call; a variable set to nothing
  // counts as unset below.
  const char* value = drive && env ? env(var.c_str()) : nullptr;
  const bool driveSet = value != nullptr && *value != '\0';
  const std::string hint = drive && !driveSet ? "is " + var + " set?" : "";

  FileFailure f;
  f.err = ENOENT;
  std::string dir = mapped.root == "." ? AbsoluteForLog(".") : mapped.root;
  // The path as far as it was followed, with the rest of the DOS names after it.
  auto stop = [&](size_t from, int err, const std::string& why) {
    // dir is captured by reference, so this is how far the walk has come. For A\B\F.TXT with B
    // missing, dir ends in A and from is 1, which gives A/B/F.TXT.
    std::string path = dir;
    for (size_t i = from; i < parts.size(); ++i) path = Join(path, parts[i]);
    f.linuxPath = path;
    f.err = err;
    f.reason = std::string(std::strerror(err)) + (why.empty() ? "" : " (" + why + ")");
    return f;
  };

  struct stat st {};
  if (driveSet && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    const bool missing = stat(dir.c_str(), &st) != 0;
    return stop(0, missing ? ENOENT : ENOTDIR,
                var + "=" + value + (missing ? " does not exist" : " is not a directory"));
  }
  if (parts.empty()) return stop(0, ENOENT, "no file name");

  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& c = parts[i];
    if (c == ".") continue;
    if (c == "..") {
      // The ".." is appended, not resolved by cutting the text, so the system follows it even
      // where dir is a symbolic link.
      dir = Join(dir, "..");
      continue;
    }
    std::string next;
    if (!FindAny(dir, c, next, st))
      return stop(i, ENOENT,
                  "no directory " + c + " in " + dir + (hint.empty() ? "" : "; " + hint));
    if (!S_ISDIR(st.st_mode)) {
      // The entry goes into dir under its real spelling, and i + 1 keeps its DOS name from being
      // added a second time.
      dir = next;
      return stop(i + 1, ENOTDIR, next + " is not a directory");
    }
    dir = next;
  }

  const std::string& last = parts.back();
  const size_t at = parts.size() - 1;
  if (last[0] == '.') return stop(at, ENOENT, "names starting with a dot are hidden");
  if (HasWildcard(last))
    return stop(at, ENOENT, "no regular file matches" + (hint.empty() ? "" : "; " + hint));
  std::string found;
  if (FindAny(dir, WithoutTrailingDots(last), found, st)) {
    f.linuxPath = found;
    if (S_ISDIR(st.st_mode)) {
      f.err = EISDIR;
      f.reason = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
      f.err = ENOENT;
      f.reason = "not a regular file";
    } else {
      // There now, though the look-up did not find it: it came meanwhile.
      f.err = ENOENT;
      f.reason = "not there when looked up";
    }
    return f;
  }
  return stop(at, ENOENT, hint);
}

FileFailure ExplainOpenFailure(const std::string& linuxPath, int err, bool lock) {
  FileFailure f;
  f.linuxPath = AbsoluteForLog(linuxPath);
  f.err = err;
  // A lock held elsewhere may be reported as either value; without lock, EACCES is an ordinary
  // refusal of permission.
  if (lock && (err == EAGAIN || err == EACCES))
    f.reason = "locked by another process (" + std::string(std::strerror(err)) + ")";
  else if (lock)
    f.reason = "lock refused: " + std::string(std::strerror(err));
  else
    f.reason = std::strerror(err);
  return f;
}

}  // namespace tovrix
