// One run of the tool: the banner, the listing's name from the command
// tail, the input and output names made from it, the opened listing, and
// the hand-over to the junk filter.
#ifndef SORNEL_RUN_PROGRAM_RUN_H_
#define SORNEL_RUN_PROGRAM_RUN_H_

#include <cstdint>

#include "platform/platform.h"

namespace sornel {

constexpr std::size_t kNameCapacity = 40;  // 39 bytes and the closing zero
// The bytes of the command tail ever looked at, and their buffer's size:
// room for two more, as the tail's copy is zero-filled behind them, so
// that the word always ends within it.
constexpr std::size_t kTailLength = 78;
constexpr std::size_t kTailCapacity = kTailLength + 2;

// A file name as typed, at most 39 bytes, closed by a zero byte.
struct FileName {
  char bytes[kNameCapacity];
};

// The first 78 bytes of the command tail, zero-filled behind.
struct CommandTailCopy {
  char bytes[kTailCapacity];
};

// Runs the tool on the command tail and ends the process; never returns.
[[noreturn]] void RunListingCleaner(Platform& platform, const char* command_tail);

CommandTailCopy CopyCommandTail(const char* command_tail);

// The first space-separated word from *scan_position on; empty when none.
FileName TakeCommandWord(const CommandTailCopy& tail, std::uint16_t* scan_position);

// The word's folder part as it stands, then its own name (what follows the
// last of the separators) before its first ".", then ".FIX". A "." in a
// folder, as in Blink.X/ or ../, counts for nothing.
FileName MakeOutputName(const FileName& word, const char* separators = kFolderSeparators);

// The word as it is when its own name holds a ".", else with ".LST" behind it.
FileName AddDefaultExtension(const FileName& word, const char* separators = kFolderSeparators);

}  // namespace sornel

#endif  // SORNEL_RUN_PROGRAM_RUN_H_
