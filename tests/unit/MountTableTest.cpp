#include "platform/unix/MountTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrix {
namespace {

// A mount table as the kernel writes it, with a root, an NFS share, a FUSE mount
// under it, a point with a space in its name and a tmpfs mounted twice on one
// point (the later hides the earlier).
const char kTable[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /srv/bbs rw,relatime shared:12 - nfs4 host:/bbs rw,vers=4.2\n"
    "31 30 0:41 / /srv/bbs/c rw,nosuid,nodev - fuse.bindfs /data/c rw,user_id=0\n"
    "32 22 0:42 / /mnt/dos\\040drive rw - vfat /dev/sdb1 rw\n"
    "33 22 0:43 / /run/shm rw - tmpfs tmpfs rw\n"
    "34 33 0:44 / /run/shm rw shared:7 master:3 - ramfs none rw\n"
    "garbage line\n"
    "35 22 0:45 / /opt/short rw\n";

TEST(MountTable, TheLongestMountPointThatHoldsThePathNamesItsType) {
  struct Case {
    const char* path;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"/srv/bbs/c/VORN/USERS.DAT", "fuse.bindfs"},
      {"/srv/bbs/c", "fuse.bindfs"},
      {"/srv/bbs/cx/USERS.DAT", "nfs4"},  // a mount point holds whole names only
      {"/srv/bbs/USERS.DAT", "nfs4"},
      {"/srv/bbsx", "ext4"},
      {"/mnt/dos drive/VORN/USERS.DAT", "vfat"},  // \040 is a space
      {"/mnt/dos\\040drive/X", "ext4"},
      {"/run/shm/x", "ramfs"},   // the later of two on one point
      {"/opt/short/x", "ext4"},  // a line without a type counts for nothing
      {"/home/sysop", "ext4"},
  };
  for (const Case& c : cases) EXPECT_EQ(MountTypeIn(kTable, c.path), c.type) << c.path;
  EXPECT_EQ(MountTypeIn("", "/x"), "");
  EXPECT_EQ(MountTypeIn("30 22 0:40 / /srv rw - nfs4 h:/ rw\n", "/home"), "");
}

TEST(MountTable, ThisMachinesTableKnowsWhereThePathLies) {
  // The root always has a mount; a path that does not resolve is taken as it stands.
  EXPECT_NE(FileSystemTypeOf("/"), "unknown");
  EXPECT_EQ(FileSystemTypeOf("/proc/self/mountinfo"), "proc");
  EXPECT_EQ(FileSystemTypeOf("/proc/no/such/file"), "proc");  // as far as it goes
}

}  // namespace
}  // namespace tovrix
