#include "platform/linux_rights.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace sornel {
namespace {

// The access ACL the file's permissions extend to: the extended attribute
// the kernel keeps it in.
constexpr char kAccessAcl[] = "system.posix_acl_access";
// The folder's default ACL, which a file made there starts from.
constexpr char kDefaultAcl[] = "system.posix_acl_default";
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

// An ACL as the kernel keeps it in an extended attribute: a 4-byte
// version, then 8-byte entries of a tag, the rights and an id, each
// little-endian; the tags and rights fit their low bytes.
constexpr ssize_t kAclHeaderBytes = 4;
constexpr ssize_t kAclEntryBytes = 8;
constexpr unsigned char kOwnerTag = 0x01;
constexpr unsigned char kOwningGroupTag = 0x04;
constexpr unsigned char kMaskTag = 0x10;
constexpr unsigned char kOthersTag = 0x20;

// Whether the ACL of size bytes in old_acl has a mask entry.
bool HasMask(ssize_t size) {
  for (ssize_t at = kAclHeaderBytes; at + kAclEntryBytes <= size; at += kAclEntryBytes) {
    if (static_cast<unsigned char>(old_acl[at]) == kMaskTag) return true;
  }
  return false;
}

// Narrows a default ACL in old_acl to the access ACL of a file made 0666,
// as the kernel does: the owner, others, and the mask (the owning group
// where there is none) lose execute.
void NarrowToNewFile(ssize_t size) {
  const unsigned char group_class = HasMask(size) ? kMaskTag : kOwningGroupTag;
  for (ssize_t at = kAclHeaderBytes; at + kAclEntryBytes <= size; at += kAclEntryBytes) {
    const auto tag = static_cast<unsigned char>(old_acl[at]);
    if (tag == kOwnerTag || tag == kOthersTag || tag == group_class) old_acl[at + 2] &= 06;
  }
}

// The rights of a new file where nothing stood at its name, for one made
// to replace an old .FIX that has gone since: those a file made 0666 gets
// in the folder, from its default ACL where it has one, else 0666 less
// the umask.
void GiveFirstRunRights(int fd, bool made_to_replace) {
  if (!made_to_replace) return;
  const ssize_t size = getxattr(".", kDefaultAcl, old_acl, sizeof old_acl);
  if (size > kAclHeaderBytes) {
    NarrowToNewFile(size);
    (void)fsetxattr(fd, kAccessAcl, old_acl, static_cast<size_t>(size), 0);
    return;
  }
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
