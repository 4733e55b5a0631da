#include "filter/line_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "failure/failure_report.h"

namespace sornel {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1a';

bool IsDecisionByte(char byte) { return byte == kCr || byte == kLf || byte == kEndOfText; }

// Copies bytes from `from` to `to` up to the first CR, LF or 0x1A, at most
// count of them, and returns how many: the bytes that need no decision.
// Sixteen at a time where the machine can; stores stay within count bytes.
std::size_t CopyPlainRun(const char* from, char* to, std::size_t count) {
  std::size_t length = 0;
#if defined(__SSE2__)
  // One compare finds every byte up to 0x1A; the rare other control bytes
  // among them (tab, form feed) are looked at one by one.
  const __m128i highest_control = _mm_set1_epi8(kEndOfText);
  for (; length + 16 <= count; length += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + length));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length), chunk);
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chunk, highest_control), chunk);
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(low)); mask != 0; mask &= mask - 1) {
      std::size_t at = length + static_cast<std::size_t>(__builtin_ctz(mask));
      if (IsDecisionByte(from[at])) return at;
    }
  }
#endif
  for (; length < count && !IsDecisionByte(from[length]); ++length) to[length] = from[length];
  return length;
}

std::size_t LengthBefore(const char* bytes, std::size_t count, char stop) {
  const void* found = std::memchr(bytes, stop, count);
  return found == nullptr ? count
                          : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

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

// The common line, all of it waiting in the block: the LF left over from
// the line before, at most 132 plain bytes and a CR. False, with nothing
// taken, for any other case.
bool TakeWaitingLine(ListingInput* input, ListingLine* line) {
  std::size_t next = input->next;
  if (next < input->end && input->block[next] == kLf) ++next;
  std::size_t waiting = input->end - next;
  std::size_t run =
      CopyPlainRun(input->block + next, line->bytes, std::min(waiting, kLineCapacity - 1));
  if (run == waiting || input->block[next + run] != kCr) return false;
  line->bytes[run] = kCr;
  line->count = run + 1;
  input->next = next + run + 1;
  return true;
}

ReadResult EndInput(ListingInput* input, bool after_text) {
  input->ended_after_text = after_text;
  return ReadResult::InputEnded;
}

}  // namespace

void StartListingInput(ListingInput* input, Platform& platform, FileHandle file) {
  input->platform = &platform;
  input->file = file;
  input->next = 0;
  input->end = 0;
  input->ended_after_text = false;
}

ReadResult ReadListingLine(ListingInput* input, ListingLine* line) {
  if (TakeWaitingLine(input, line)) return ReadResult::LineRead;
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
    std::size_t run = CopyPlainRun(input->block + input->next, line->bytes + count,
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

}  // namespace sornel
