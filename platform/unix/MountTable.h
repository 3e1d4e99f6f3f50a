// Which file system a path lies on, as the kernel's mount table names it: the
// sysop's first clue when locks there do not behave as on a local disk.
#pragma once

#include <string>
#include <string_view>

namespace tovrix {

// From the text of a mountinfo file: the type ("ext4", "nfs4", "fuse.sshfs") of the
// mount whose mount point is the longest that holds path (absolute, without
// symbolic links); of two mounts on one point the later, which hides the other.
// Empty when no mount holds it.
std::string MountTypeIn(std::string_view mountinfo, const std::string& path);

// The same for this process's mount table and any path; "unknown" when the table
// cannot be read or names no mount for it.
std::string FileSystemTypeOf(const std::string& path);

}  // namespace tovrix
