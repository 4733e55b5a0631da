/*
 * Looks up device numbers in a terminal driver table held as text, first a whole table and then
 * tables cut off partway. The answer depends on the major number, the minor or its range, and the
 * type at the line's end.
 */
#include "platform/terminal_table.h"

#include <gtest/gtest.h>

namespace sornel {
namespace {

// As the kernel writes it.
constexpr char kTable[] =
    "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
    "/dev/console         /dev/console    5       1 system:console\n"
    "/dev/ptmx            /dev/ptmx       5       2 system\n"
    "/dev/vc/0            /dev/vc/0       4       0 system:vtmaster\n"
    "serial               /dev/ttyS       4 64-111 serial\n"
    "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
    "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
    "unknown              /dev/tty        4 1-63 console\n";

TEST(TerminalTable, TellsTheTerminalsThatAreReadBack) {
  const struct {
    unsigned long major;
    unsigned long minor;
    bool terminal;
    const char* what;
  } cases[] = {
      {5, 0, true, "/dev/tty, one minor"},
      {5, 1, true, "/dev/console, one minor"},
      {5, 2, false, "/dev/ptmx makes a terminal no one reads"},
      {5, 3, false, "past the one-minor entries"},
      {4, 0, true, "the console's master, one minor of its own"},
      {4, 1, true, "a range's first minor"},
      {4, 63, true, "a range's last minor"},
      {4, 64, true, "the next range's first"},
      {4, 111, true, "the next range's last"},
      {4, 112, false, "past every range"},
      {136, 0, true, "a pseudo-terminal"},
      {136, 1048575, true, "the last pseudo-terminal"},
      {128, 7, false, "a pseudo-terminal's master side"},
      {1, 3, false, "the null device, no terminal"},
  };
  // Major 4 is spread over three lines, so a match on the major alone is not enough: minor 63 is
  // in 1-63, 64 in 64-111, and 112 in none.
  for (const auto& c : cases) {
    EXPECT_EQ(IsReadBackTerminal(kTable, c.major, c.minor), c.terminal) << c.what;
  }
}

// A table read only in part: a line cut short says nothing, whatever its
// numbers would say.
TEST(TerminalTable, ALineCutShortSaysNothing) {
  // Taken as it stands, "pty:ma" would not show that this is the master side.
  EXPECT_FALSE(IsReadBackTerminal("pty_master /dev/ptm 128 0-1048575 pty:ma", 128, 7));
  // The type is whole here, but without a line end nothing proves it.
  EXPECT_FALSE(IsReadBackTerminal("pty_slave /dev/pts 136 0-1048575 pty:slave", 136, 1));
  EXPECT_FALSE(IsReadBackTerminal("pty_slave /dev/pts 136 0-10", 136, 1));
  // The first line has its line end and counts, though the one after it is cut.
  EXPECT_TRUE(
      IsReadBackTerminal("pty_slave /dev/pts 136 0-10 pty:slave\npty_master /dev/p", 136, 1));
  EXPECT_FALSE(IsReadBackTerminal("", 5, 0));
  // Blank lines must not pass for an entry with the numbers 0 and 0.
  EXPECT_FALSE(IsReadBackTerminal("\n\n", 0, 0));
}

}  // namespace
}  // namespace sornel
