/*
 * Compares files by what stat reports, not by name; a descriptor or path that cannot be examined
 * has no identity and matches nothing.
 */
#include "platform/unix/FileIdentity.h"

#include <sys/stat.h>

namespace tovrix {
namespace {

FileIdentity From(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_rdev, S_ISCHR(st.st_mode)};
}

}  // namespace

bool FileIdentity::SameAs(const FileIdentity& other) const {
  // Inode numbers repeat across file systems, so the device must agree too.
  if (dev == other.dev && ino == other.ino) return true;
  // rdev means something for device nodes only, hence the test on both sides.
  return characterDevice && other.characterDevice && rdev == other.rdev;
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  return From(st);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return From(st);
}

bool SameFile(int a, int b) {
  const std::optional<FileIdentity> ia = IdentityOf(a), ib = IdentityOf(b);
  return ia && ib && ia->SameAs(*ib);
}

bool IsOneOf(int fd, const std::vector<FileIdentity>& files) {
  const std::optional<FileIdentity> id = IdentityOf(fd);
  if (!id) return false;
  for (const FileIdentity& f : files)
    if (id->SameAs(f)) return true;
  return false;
}

}  // namespace tovrix
