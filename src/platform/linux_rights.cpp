#include "platform/linux_rights.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace sornel {
namespace {

// The access ACL the file's permissions extend to: the extended attribute
// the kernel keeps it in.
constexpr char kAccessAcl[] = "system.posix_acl_access";
// Room for the largest extended attribute value the kernel takes.
char old_acl[65536];

// The errno of an ACL call that says there is no ACL: none set, or a file
// system that keeps none.
bool SaysNoAcl(int error) { return error == ENODATA || error == ENOTSUP || error == ENOSYS; }

// How the old file's access ACL was read.
enum class OldAcl { kRead, kNone, kGone, kFailed };

// Reads the old file's access ACL into old_acl, its size into *size.
OldAcl ReadOldAcl(const char* old_file, ssize_t* size) {
  *size = lgetxattr(old_file, kAccessAcl, old_acl, sizeof old_acl);
  if (*size >= 0) return OldAcl::kRead;
  if (errno == ENOENT) return OldAcl::kGone;
  return SaysNoAcl(errno) ? OldAcl::kNone : OldAcl::kFailed;
}

// Gives the new file the old file's access ACL (size bytes in old_acl),
// or, where the old has none, none: not the one the folder's default ACL
// gave it. An ACL that the new file does not hold needs no removal, so a
// file system that shows ACLs but refuses to change them still takes an
// old file without one. False when an ACL cannot be set or removed.
bool GiveAccessAcl(int fd, OldAcl old, ssize_t size, bool group_kept) {
  if (old == OldAcl::kRead) {
    // Its entry for the owning group would pass to the runner's group.
    return group_kept && fsetxattr(fd, kAccessAcl, old_acl, static_cast<size_t>(size), 0) == 0;
  }
  if (fgetxattr(fd, kAccessAcl, nullptr, 0) < 0 && SaysNoAcl(errno)) return true;
  return fremovexattr(fd, kAccessAcl) == 0 || SaysNoAcl(errno);
}

// The rights of a new file where nothing stood at its name, 0666 less the
// umask, for one made to replace an old .FIX that has gone since.
void GiveFirstRunRights(int fd, bool made_to_replace) {
  if (!made_to_replace) return;
  const mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, 0666 & ~mask);
}

}  // namespace

bool OldFileStands(const char* name, struct stat* old) {
  return lstat(name, old) == 0 && S_ISREG(old->st_mode);
}

bool KeepOldAttributes(int fd, const char* name, bool made_to_replace) {
  struct stat old;
  ssize_t acl_size = 0;
  const OldAcl acl = OldFileStands(name, &old) ? ReadOldAcl(name, &acl_size) : OldAcl::kGone;
  if (acl == OldAcl::kFailed) return false;
  if (acl == OldAcl::kGone) {
    GiveFirstRunRights(fd, made_to_replace);
    return true;
  }
  // Another's owner is the superuser's to give; the group may be the runner's.
  const bool group_kept = fchown(fd, old.st_uid, old.st_gid) == 0 ||
                          fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  mode_t mode = old.st_mode & 01777;
  if (!group_kept) mode = (mode & ~mode_t{070}) | (mode & (mode << 3) & 070);
  // Unchecked: a file system that keeps no permissions still gets the output.
  (void)fchmod(fd, mode);
  return GiveAccessAcl(fd, acl, acl_size, group_kept);
}

}  // namespace sornel
