#include "platform/linux_devices.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>

#include "platform/terminal_table.h"

namespace sornel {
namespace {

// Whether the character device's number is a terminal's that a program
// reads back, by the kernel's own table of terminal drivers. Where the
// table cannot be read, no device is taken for one.
bool IsTerminalNumber(dev_t number) {
  char table[4096];
  std::size_t length = 0;
  const int fd = open("/proc/tty/drivers", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (length < sizeof table - 1) {
    const ssize_t got = read(fd, table + length, sizeof table - 1 - length);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  table[length] = '\0';
  return IsReadBackTerminal(table, major(number), minor(number));
}

}  // namespace

bool IsNullDevice(const struct stat& file) {
  struct stat null;
  return S_ISCHR(file.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         file.st_rdev == null.st_rdev;
}

// Judged before the file is opened, as opening some devices acts (a
// watchdog arms itself), and again on the file opened.
bool MayWriteAsItIs(const struct stat& file) {
  if (S_ISFIFO(file.st_mode)) return true;
  return S_ISCHR(file.st_mode) && (IsNullDevice(file) || IsTerminalNumber(file.st_rdev));
}

bool MayWriteOpenedAsItIs(int fd, const struct stat& opened) {
  if (!MayWriteAsItIs(opened)) return false;
  return !S_ISCHR(opened.st_mode) || IsNullDevice(opened) || isatty(fd) == 1;
}

}  // namespace sornel
