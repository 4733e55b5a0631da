// Turns the bytes of the listing into CR-ended lines. LF bytes are dropped,
// a line keeps at most 132 bytes, and the byte 0x1A, or the end of the file,
// ends the input.
#ifndef SORNEL_FILTER_LINE_READER_H_
#define SORNEL_FILTER_LINE_READER_H_

#include <cstddef>
#include <cstring>

// SORNEL_PORTABLE_SCAN takes the path of machines without SSE2, so that it
// can be tested on those that have it.
#if defined(__SSE2__) && !defined(SORNEL_PORTABLE_SCAN)
#define SORNEL_SCAN_SSE2 1
#include <emmintrin.h>
#endif

#include "platform/platform.h"

namespace sornel {

constexpr std::size_t kBlockSize = 1024;
// The bytes that the reader and the writer scan and copy at once.
constexpr std::size_t kChunk = 16;
constexpr std::size_t kLineCapacity = 133;
static_assert(kLineCapacity >= kChunk && kBlockSize >= kChunk, "whole chunks fit in both buffers");

// One line: its content bytes and then its closing CR. count includes the CR.
// Aligned so that the object reaches past the bytes to a whole chunk.
struct alignas(kChunk) ListingLine {
  char bytes[kLineCapacity];
  std::size_t count;
};

// The line object as whole chunks, which the reader may fill, count
// included, before it sets count, and the writer may copy from.
constexpr std::size_t kLineObjectSize = sizeof(ListingLine);
static_assert(kLineObjectSize % kChunk == 0 && kLineObjectSize >= kLineCapacity,
              "a line object is whole chunks that hold the longest line");

// Room in front of each block for the start of a line that the block before
// cut off (its LF and at most 132 bytes), so that the line is taken whole.
constexpr std::size_t kCarry = kLineObjectSize;

// The open listing and the bytes it is read through: each block is read to
// bytes + kCarry, and bytes [next, end) are still to be handed out. Behind
// the block, room for the chunks of a line object that begins before its
// end, after an LF. Once the input has ended, ended_after_text says whether
// the last read took any byte before the end.
struct ListingInput {
  Platform* platform;
  FileHandle file;
  char bytes[kCarry + kBlockSize + 1 + kLineObjectSize];
  std::size_t next;
  std::size_t end;
  bool ended_after_text;
};

enum class ReadResult { LineRead, InputEnded };

// Sets the input up to be read from the start of the open file.
void StartListingInput(ListingInput* input, Platform& platform, FileHandle file);

namespace line_reader_internal {

// A mask with bit i set when byte i of the 16 at `bytes` is CR, LF or 0x1A,
// the bytes the reader decides on.
inline unsigned DecisionBytes(const char* bytes) {
#if defined(SORNEL_SCAN_SSE2)
  __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // LF (0x0A) and 0x1A differ only in bit 4: one compare finds both.
  __m128i lf_or_end =
      _mm_cmpeq_epi8(_mm_and_si128(chunk, _mm_set1_epi8(~0x10)), _mm_set1_epi8('\n'));
  __m128i cr = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(lf_or_end, cr)));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kChunk; ++i) {
    char byte = bytes[i];
    if (byte == '\r' || byte == '\n' || byte == '\x1a') mask |= 1U << i;
  }
  return mask;
#endif
}

// Copies the 16 bytes at `from` to `to` and returns their DecisionBytes.
inline unsigned CopyChunk(const char* from, char* to) {
  std::memcpy(to, from, kChunk);
  return DecisionBytes(from);
}

// The common line, all of it waiting: the LF left over from the line
// before, at most 132 bytes other than CR, LF and 0x1A, and a CR. Chunks are
// copied into the line object until one holds a decision byte. The LF test
// and the chunks may read past the waiting bytes, even when none wait, into
// the room behind the block, so a decision counts only when it lies before
// their end. False, with nothing taken, for any other case.
inline bool TakeWaitingLine(ListingInput* input, ListingLine* line) {
  const char* from = input->bytes + input->next;
  const char* const end = input->bytes + input->end;
  from += *from == '\n' ? 1 : 0;
  char* to = reinterpret_cast<char*>(line);
  std::size_t at = 0;
  unsigned found = CopyChunk(from, to);
  if (found == 0) {
    // Past the first chunk: only here can a line be longer than a line holds.
    do {
      at += kChunk;
      found = CopyChunk(from + at, to + at);
    } while (found == 0 && at + kChunk < kLineObjectSize);
    if (found == 0 || at + static_cast<std::size_t>(__builtin_ctz(found)) >= kLineCapacity) {
      return false;
    }
  }
  at += static_cast<std::size_t>(__builtin_ctz(found));
  if (from + at >= end || from[at] != '\r') return false;
  line->count = at + 1;
  input->next = static_cast<std::size_t>(from + at + 1 - input->bytes);
  return true;
}

// Every other case: a line that the block's end cut off is carried over to
// the next block, and the rest goes a byte at a time where it must.
ReadResult ReadLineByBytes(ListingInput* input, ListingLine* line);

}  // namespace line_reader_internal

// Reads the next line. After InputEnded the line holds nothing of use and
// the input is not read again. Inline, as the filter calls it for every line.
inline ReadResult ReadListingLine(ListingInput* input, ListingLine* line) {
  if (line_reader_internal::TakeWaitingLine(input, line)) return ReadResult::LineRead;
  return line_reader_internal::ReadLineByBytes(input, line);
}

}  // namespace sornel

#endif  // SORNEL_FILTER_LINE_READER_H_
