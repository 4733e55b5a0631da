#include "platform/terminal_table.h"

#include <cstdlib>
#include <cstring>

namespace sornel {
namespace {

// The next field of a line, as a number; where it stands, past the field.
unsigned long TakeNumber(const char** at) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(*at, &end, 10);
  *at = end;
  return number;
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

bool EndsField(char byte) { return IsBlank(byte) || byte == '\n' || byte == '\0'; }

// Past the blanks before the next field of a line.
const char* SkipBlanks(const char* at) {
  while (IsBlank(*at)) ++at;
  return at;
}

// Past the next field of a line and the blanks before it.
const char* SkipField(const char* at) {
  at = SkipBlanks(at);
  while (!EndsField(*at)) ++at;
  return at;
}

// Whether the field at `at` is text, whole.
bool FieldIs(const char* at, const char* text) {
  const std::size_t length = std::strlen(text);
  return std::strncmp(at, text, length) == 0 && EndsField(at[length]);
}

// Whether one line, "name path major minor[-last] type", lists the device
// as a terminal that is read back.
bool LineListsReadBack(const char* line, unsigned long major, unsigned long minor) {
  const char* path = SkipBlanks(SkipField(line));
  const char* at = SkipField(path);
  if (!IsBlank(*at)) return false;
  const unsigned long driver_major = TakeNumber(&at);
  if (!IsBlank(*at)) return false;
  const unsigned long first_minor = TakeNumber(&at);
  unsigned long last_minor = first_minor;
  if (*at == '-') {
    ++at;
    last_minor = TakeNumber(&at);
  }
  if (!IsBlank(*at)) return false;
  const char* type = SkipBlanks(at);
  if (driver_major != major || minor < first_minor || minor > last_minor) return false;
  return !FieldIs(type, "pty:master") && !FieldIs(path, "/dev/ptmx");
}

}  // namespace

// A line that the table's end cuts short says nothing: its type may be
// cut too ("pty:ma").
bool IsReadBackTerminal(const char* table, unsigned long major, unsigned long minor) {
  for (const char* line = table;;) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) return false;
    if (LineListsReadBack(line, major, minor)) return true;
    line = end + 1;
  }
}

}  // namespace sornel
