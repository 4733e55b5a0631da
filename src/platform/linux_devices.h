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

}  // namespace sornel

#endif  // SORNEL_PLATFORM_LINUX_DEVICES_H_
