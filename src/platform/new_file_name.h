// The name of a run's new file before it is put at the output name: in the
// listing's folder, so that the rename stays on one file system, and of a
// form no listing or output of the tool has.
#ifndef SORNEL_PLATFORM_NEW_FILE_NAME_H_
#define SORNEL_PLATFORM_NEW_FILE_NAME_H_

#include <cstddef>
#include <cstdint>

namespace sornel {

// Room for any name of the run (at most 39 bytes, its folder part
// included) and for the new file's own name.
constexpr std::size_t kNewNameCapacity = 64;
// Names tried before a create that keeps colliding gives up.
constexpr unsigned kNewNameAttempts = 100;

// The length of name's folder part, through the last of any byte in
// separators; 0 when it has none.
std::size_t FolderLength(const char* name, const char* separators);

// "sornel-", number as eight hex digits, ".tmp" and a zero byte, into
// new_name (kNewNameCapacity bytes).
void MakeNewFileName(std::uint32_t number, char* new_name);

// A number for the attempt-th name: seed mixes what differs between
// processes (their id, the clock), so names of two runs rarely meet.
inline std::uint32_t NewNameNumber(std::uint32_t seed, unsigned attempt) {
  return seed * 2654435761U ^ attempt * 40503U;
}

// What an attempt to make a file under a new name found.
enum class NameAttempt { kTaken, kInUse, kRefused };

// Tries the new names in turn, into new_name, until take(new_name) takes
// one (true) or is refused (false); a name another file has is passed by.
template <typename Take>
bool TakeNewName(std::uint32_t seed, char* new_name, Take take) {
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewFileName(NewNameNumber(seed, attempt), new_name);
    const NameAttempt found = take(static_cast<const char*>(new_name));
    if (found != NameAttempt::kInUse) return found == NameAttempt::kTaken;
  }
  return false;
}

}  // namespace sornel

#endif  // SORNEL_PLATFORM_NEW_FILE_NAME_H_
