#include "filter/line_reader.h"

#include <algorithm>
#include <cstring>

#include "run/failure_report.h"

namespace sornel {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1a';

bool RefillBlock(ListingInput* input) {
  input->next = 0;
  input->end = ReadBlock(*input->platform, input->file, input->block, kBlockSize);
  return input->end > 0;
}

// The next byte of the stream; a file with nothing more to give yields 0x1A.
char TakeByte(ListingInput* input) {
  if (input->next == input->end && !RefillBlock(input)) return kEndOfText;
  return input->block[input->next++];
}

std::size_t LengthBefore(const char* bytes, std::size_t count, char stop) {
  const void* found = std::memchr(bytes, stop, count);
  return found == nullptr ? count
                          : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

// Copies into `to` the run of waiting bytes, at most `room`, that needs no
// decision: bytes other than CR, LF and 0x1A. Returns how many it copied.
std::size_t CopyPlainRun(ListingInput* input, char* to, std::size_t room) {
  const char* from = input->block + input->next;
  std::size_t count = std::min(room, input->end - input->next);
  count = LengthBefore(from, count, kCr);
  count = LengthBefore(from, count, kLf);
  count = LengthBefore(from, count, kEndOfText);
  std::memcpy(to, from, count);
  input->next += count;
  return count;
}

// Discards the rest of a line that is too long, through its CR. False when
// the input ends first.
bool SkipPastCr(ListingInput* input) {
  for (;;) {
    if (input->next == input->end && !RefillBlock(input)) return false;
    const char* from = input->block + input->next;
    std::size_t waiting = input->end - input->next;
    std::size_t before_cr = LengthBefore(from, waiting, kCr);
    if (LengthBefore(from, before_cr, kEndOfText) < before_cr) return false;
    input->next += before_cr;
    if (before_cr < waiting) {
      ++input->next;
      return true;
    }
  }
}

}  // namespace

void StartListingInput(ListingInput* input, Platform& platform, FileHandle file) {
  input->platform = &platform;
  input->file = file;
  input->next = 0;
  input->end = 0;
}

ReadResult ReadListingLine(ListingInput* input, ListingLine* line) {
  std::size_t count = 0;
  for (;;) {
    count += CopyPlainRun(input, line->bytes + count, kLineCapacity - count);
    if (count == kLineCapacity) break;
    char byte = TakeByte(input);
    // One LF is dropped here each time; the byte after it is taken as it is.
    if (byte == kLf) byte = TakeByte(input);
    if (byte == kEndOfText) return ReadResult::InputEnded;
    line->bytes[count++] = byte;
    if (byte == kCr || count == kLineCapacity) break;
  }
  if (line->bytes[count - 1] != kCr) {
    if (!SkipPastCr(input)) return ReadResult::InputEnded;
    line->bytes[count - 1] = kCr;
  }
  line->count = count;
  return ReadResult::LineRead;
}

}  // namespace sornel
