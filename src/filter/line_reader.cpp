#include "filter/line_reader.h"

#include <algorithm>
#include <cstring>

#include "failure/failure_report.h"

namespace sornel {
namespace line_reader_internal {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1a';

bool IsDecisionByte(char byte) { return byte == kCr || byte == kLf || byte == kEndOfText; }

// Copies bytes from `from` to `to` up to the first CR, LF or 0x1A, at most
// count of them, and returns how many: the bytes that need no decision.
// Sixteen at a time while sixteen fit; stores stay within count bytes.
std::size_t CopyPlainRun(const char* from, char* to, std::size_t count) {
  std::size_t length = 0;
  for (; length + kChunk <= count; length += kChunk) {
    std::memcpy(to + length, from + length, kChunk);
    unsigned found = DecisionBytes(from + length);
    if (found != 0) return length + static_cast<std::size_t>(__builtin_ctz(found));
  }
  for (; length < count && !IsDecisionByte(from[length]); ++length) to[length] = from[length];
  return length;
}

std::size_t LengthBefore(const char* bytes, std::size_t count, char stop) {
  const void* found = std::memchr(bytes, stop, count);
  return found == nullptr ? count
                          : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

// Reads the next block behind the carry room; the bytes from `keep` on that
// were still waiting stay in front of it. The number of bytes read.
std::size_t ReadNextBlock(ListingInput* input, std::size_t keep) {
  const std::size_t waiting = input->end - keep;
  std::memmove(input->bytes + kCarry - waiting, input->bytes + keep, waiting);
  const std::size_t got =
      ReadBlock(*input->platform, input->file, input->bytes + kCarry, kBlockSize);
  input->next = kCarry - waiting;
  input->end = kCarry + got;
  return got;
}

bool RefillBlock(ListingInput* input) { return ReadNextBlock(input, input->end) > 0; }

// Whether any of the count bytes at `from`, at most a line's worth, is CR,
// LF or 0x1A; the last chunk may read on into bytes that do not count.
bool HasDecisionByte(const char* from, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kChunk) {
    unsigned found = DecisionBytes(from + at);
    if (count - at < kChunk) found &= (1U << (count - at)) - 1;
    if (found != 0) return true;
  }
  return false;
}

// True when the waiting bytes are only the start of a line that the
// block's end cut off: a leading LF at most, then fewer than 133 bytes
// without CR, LF or 0x1A. Reading on is then what the byte path would do.
bool WaitingLineIsCut(const ListingInput* input) {
  const char* from = input->bytes + input->next;
  const std::size_t waiting = input->end - input->next;
  const std::size_t lf = waiting > 0 && *from == kLf ? 1 : 0;
  return waiting - lf < kLineCapacity && !HasDecisionByte(from + lf, waiting - lf);
}

// The next byte of the stream; a file with nothing more to give yields 0x1A.
char TakeByte(ListingInput* input) {
  if (input->next == input->end && !RefillBlock(input)) return kEndOfText;
  return input->bytes[input->next++];
}

// Discards the rest of a line that is too long, through its CR. False when
// the input ends first.
bool SkipPastCr(ListingInput* input) {
  for (;;) {
    if (input->next == input->end && !RefillBlock(input)) return false;
    const char* from = input->bytes + input->next;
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

ReadResult EndInput(ListingInput* input, bool after_text) {
  input->ended_after_text = after_text;
  return ReadResult::InputEnded;
}

}  // namespace

ReadResult ReadLineByBytes(ListingInput* input, ListingLine* line) {
  if (WaitingLineIsCut(input)) {
    // Nothing more: the waiting bytes were a last line without CR.
    if (ReadNextBlock(input, input->next) == 0) {
      return EndInput(input, input->end > input->next);
    }
    if (TakeWaitingLine(input, line)) return ReadResult::LineRead;
  }
  std::size_t count = 0;
  for (;;) {
    char byte = TakeByte(input);
    // One LF is dropped here each time; the byte after it is taken as it is.
    bool dropped_lf = byte == kLf;
    if (dropped_lf) byte = TakeByte(input);
    if (byte == kEndOfText) return EndInput(input, count > 0 || dropped_lf);
    line->bytes[count++] = byte;
    if (byte == kCr || count == kLineCapacity) break;
    // The bytes up to the next decision go over as one run.
    std::size_t run = CopyPlainRun(input->bytes + input->next, line->bytes + count,
                                   std::min(kLineCapacity - count, input->end - input->next));
    input->next += run;
    count += run;
    if (count == kLineCapacity) break;
  }
  if (line->bytes[count - 1] != kCr) {
    if (!SkipPastCr(input)) return EndInput(input, true);
    line->bytes[count - 1] = kCr;
  }
  line->count = count;
  return ReadResult::LineRead;
}

}  // namespace line_reader_internal

void StartListingInput(ListingInput* input, Platform& platform, FileHandle file) {
  input->platform = &platform;
  input->file = file;
  input->next = kCarry;
  input->end = kCarry;
  input->ended_after_text = false;
  // Chunks may read bytes that no read has filled: let them be known ones.
  std::memset(input->bytes, 0, sizeof(input->bytes));
}

}  // namespace sornel
