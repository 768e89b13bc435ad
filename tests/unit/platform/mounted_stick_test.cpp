// The pure parts of taking a stick off its mount: where a folder lies inside the
// volume, and what mount(2) is given to mount it again as it was.
#include "platform/mounted_stick.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

namespace kovalin::dos {
namespace {

TEST(MountedStick, FolderInsideTheVolume) {
  struct Case {
    std::string path, mount_point, root, folder;
  };
  const Case cases[] = {
      {"/media/me/STICK", "/media/me/STICK", "/", "/"},
      {"/media/me/STICK/Music/Album", "/media/me/STICK", "/", "/Music/Album"},
      {"/media/me/STICK2", "/media/me/STICK", "/", ""},  // another mount's name
      {"/media/me", "/media/me/STICK", "/", ""},
      {"/mnt/a", "/", "/", "/mnt/a"},
      {"/mnt/part", "/mnt/part", "/Music", "/Music"},  // a bind mount of a folder
      {"/mnt/part/x", "/mnt/part", "/Music", "/Music/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderInside(c.path, c.mount_point, c.root), c.folder) << c.path;
}

TEST(MountedStick, MountedAgainWithItsOwnOptions) {
  struct Case {
    std::string mount_options, super_options;
    unsigned long flags;
    std::string data;
  };
  const Case cases[] = {
      // As udisks mounts a stick for a desktop user.
      {"rw,nosuid,nodev,relatime",
       "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,shortname=mixed,utf8,flush,errors=remount-ro",
       MS_NOSUID | MS_NODEV | MS_RELATIME,
       "uid=1000,gid=1000,fmask=0022,dmask=0022,shortname=mixed,utf8,flush,errors=remount-ro"},
      {"ro,noexec,noatime", "ro,sync,iocharset=utf8",
       MS_RDONLY | MS_NOEXEC | MS_NOATIME | MS_SYNCHRONOUS, "iocharset=utf8"},
      {"rw", "rw,dirsync,lazytime", MS_DIRSYNC | MS_LAZYTIME, ""},
      {"rw,strictatime,nodiratime", "rw", MS_STRICTATIME | MS_NODIRATIME, ""},
  };
  for (const Case& c : cases) {
    MountEntry mount;
    mount.mount_options = c.mount_options;
    mount.options = c.super_options;
    const MountRequest request = MountRequestOf(mount);
    EXPECT_EQ(request.flags, c.flags) << c.mount_options << " " << c.super_options;
    EXPECT_EQ(request.data, c.data) << c.super_options;
  }
}

}  // namespace
}  // namespace kovalin::dos
