// Which files at the .FIX name Linux lets the tool write as they are: a
// pipe, a terminal that a program reads back, or the null device; judged
// on the file's status, before it is opened and on the file opened.
#ifndef SORNEL_PLATFORM_LINUX_DEVICES_H_
#define SORNEL_PLATFORM_LINUX_DEVICES_H_

#include <sys/stat.h>

namespace sornel {

bool IsNullDevice(const struct stat& file);

// A pipe, a terminal the kernel's table of terminal drivers lists (but
// /dev/ptmx and the master sides), or the null device.
bool MayWriteAsItIs(const struct stat& file);

// The same of the file open on fd, whose status is opened; a device the
// table calls a terminal must also be one to the kernel (isatty), so that a
// forged table makes no other device written.
bool MayWriteOpenedAsItIs(int fd, const struct stat& opened);

}  // namespace sornel

#endif  // SORNEL_PLATFORM_LINUX_DEVICES_H_
