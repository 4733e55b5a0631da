/*
 * Plain byte work on names, without system calls: one function finds where a folder part ends, the
 * other spells a number into a file name.
 */
#include "platform/new_file_name.h"

#include <cstring>

namespace sornel {

std::size_t FolderLength(const char* name, const char* separators) {
  std::size_t length = 0;
  for (std::size_t i = 0; name[i] != '\0'; ++i) {
    // No break here: the last separator wins, so "a/b/c" gives 4.
    if (std::strchr(separators, name[i]) != nullptr) length = i + 1;
  }
  return length;
}

void MakeNewFileName(std::uint32_t number, char* new_name) {
  constexpr char kPrefix[] = "sornel-";
  constexpr char kSuffix[] = ".tmp";
  static_assert(sizeof kPrefix - 1 + 8 + sizeof kSuffix <= kNewNameCapacity, "the name fits");
  std::memcpy(new_name, kPrefix, sizeof kPrefix - 1);
  std::size_t length = sizeof kPrefix - 1;
  // Highest digit first, leading zeros kept: 42 gives "0000002a", so the length never varies.
  for (int shift = 28; shift >= 0; shift -= 4) {
    new_name[length++] = "0123456789abcdef"[(number >> shift) & 0xFU];
  }
  std::memcpy(new_name + length, kSuffix, sizeof kSuffix);
}

}  // namespace sornel
