// Which file a descriptor or a path is, so that two ways of reaching one file (a
// dup, another description, a second device node of one terminal) are known for
// one: the caller's line, the log and the console's terminal are told apart by it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrix {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
  bool characterDevice = false;

  // One file: the same inode, or one terminal (character device) reached through
  // two device nodes.
  bool SameAs(const FileIdentity& other) const;
};

std::optional<FileIdentity> IdentityOf(int fd);
// The file a path leads to (links followed); none when there is none.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

bool SameFile(int a, int b);
// Whether fd is one of files.
bool IsOneOf(int fd, const std::vector<FileIdentity>& files);

}  // namespace tovrix
