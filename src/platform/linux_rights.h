// What a replaced .FIX's rights pass to the new file on Linux, as sed -i
// passes them: owner, group, permissions and access ACL.
#ifndef SORNEL_PLATFORM_LINUX_RIGHTS_H_
#define SORNEL_PLATFORM_LINUX_RIGHTS_H_

#include <sys/stat.h>

namespace sornel {

// A regular file that stands at name, through no link, into *old.
bool OldFileStands(const char* name, struct stat* old);

// The new file takes over what the user set on the regular file it
// replaces, as sed -i does: its owner and group where the runner may give
// them, or the group alone; its permissions, less the set-id bits, with
// the group's no wider than others' where the group could not be given;
// and its ACL. An old file that someone removes meanwhile makes this a
// first run: the new file then gets the rights of any new file there where
// it was made 0600 to replace the old one (made_to_replace). False when
// the ACL cannot be given.
bool KeepOldAttributes(int fd, const char* name, bool made_to_replace);

}  // namespace sornel

#endif  // SORNEL_PLATFORM_LINUX_RIGHTS_H_
