// The name of a run's new file before it is put at the output name: in the
// output's folder, so that the rename stays on one file system, and of a
// form no listing or output of the tool has.
#ifndef SORNEL_PLATFORM_NEW_FILE_NAME_H_
#define SORNEL_PLATFORM_NEW_FILE_NAME_H_

#include <cstddef>
#include <cstdint>

namespace sornel {

// Room for a 39-byte output name's folder and the new file's own name.
constexpr std::size_t kNewNameCapacity = 64;
// Names tried before a create that keeps colliding gives up.
constexpr unsigned kNewNameAttempts = 100;

// The length of name's folder part, through the last of any byte in
// separators; 0 when it has none.
std::size_t FolderLength(const char* name, const char* separators);

// name's folder part, then "sornel-", number as eight hex digits, ".tmp"
// and a zero byte, into new_name (kNewNameCapacity bytes).
void MakeNewFileName(const char* name, const char* separators, std::uint32_t number,
                     char* new_name);

// A number for the attempt-th name: seed mixes what differs between
// processes (their id, the clock), so names of two runs rarely meet.
inline std::uint32_t NewNameNumber(std::uint32_t seed, unsigned attempt) {
  return seed * 2654435761U ^ attempt * 40503U;
}

}  // namespace sornel

#endif  // SORNEL_PLATFORM_NEW_FILE_NAME_H_
