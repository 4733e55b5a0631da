// The kernel's table of terminal drivers (/proc/tty/drivers), read as text:
// which character devices are terminals the tool may write as they are.
#ifndef SORNEL_PLATFORM_TERMINAL_TABLE_H_
#define SORNEL_PLATFORM_TERMINAL_TABLE_H_

namespace sornel {

// Whether the device numbered major:minor is a terminal whose output a
// program reads back, by table ("name path major minor[-last] type" a
// line, ended by a zero byte, perhaps cut short): listed, and neither the
// master side of a pseudo-terminal nor /dev/ptmx, whose open makes a new
// terminal that no one reads.
bool IsReadBackTerminal(const char* table, unsigned long major, unsigned long minor);

}  // namespace sornel

#endif  // SORNEL_PLATFORM_TERMINAL_TABLE_H_
