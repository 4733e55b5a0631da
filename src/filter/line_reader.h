// Turns the bytes of the listing into CR-ended lines. LF bytes are dropped,
// a line keeps at most 132 bytes, and the byte 0x1A, or the end of the file,
// ends the input.
#ifndef SORNEL_FILTER_LINE_READER_H_
#define SORNEL_FILTER_LINE_READER_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The scans of a block for the bytes the reader decides on: sixteen bytes a
// step with SSE2, thirty-two with AVX2 where the processor has it (chosen
// at run time, with whether it has BMI1 and BMI2 as well, for the filter),
// a byte a step without SSE2. SORNEL_PORTABLE_SCAN takes the
// path of machines without SSE2, so that it can be tested on those that
// have it.
#if defined(__SSE2__) && !defined(SORNEL_PORTABLE_SCAN)
#define SORNEL_VECTOR_SCANS 1
#endif

namespace sornel {

constexpr std::size_t kBlockSize = 1024;
constexpr std::size_t kLineCapacity = 133;
// The bytes the reader scans at once.
constexpr std::size_t kChunk = 16;
// The decision words of a block, and one more for the mark of its end.
constexpr std::size_t kDecisionWords = kBlockSize / 64 + 1;
// Bytes after a block's end that may be read, though they do not count:
// a chunk's, and a look at a line's first 32 bytes that does not first
// test its length.
constexpr std::size_t kRoomAfterBlock = 32;
// The bytes the blocks are read into, one after the other: each block is
// read behind the bytes still waiting in front of it, and the bytes move
// back to the start only when the next block would not fit.
constexpr std::size_t kWindowSize = 8 * kBlockSize;

// The place of the lowest set bit of decision bits that are not 0, and the
// bits without it: the next decision byte, and the ones after it.
// On x86-64 one instruction: the compiler's own count of trailing zeros
// comes as an int, widened again and, for processors whose tzcnt waits on
// its target, with that target cleared first, two more a line. tzcnt runs
// as bsf where there is no BMI1, the same for bits that are not 0.
inline std::size_t LowestBit(std::uint64_t bits) {
#if defined(__x86_64__)
  std::size_t place;
  asm("tzcnt %1, %0" : "=r"(place) : "r"(bits) : "cc");
  return place;
#else
  return static_cast<std::size_t>(__builtin_ctzll(bits));
#endif
}
inline std::uint64_t WithoutLowestBit(std::uint64_t bits) { return bits & (bits - 1); }

// Marks the decision bytes of a block's first `words` 64-byte words in
// `decisions`, by one of the scans.
using IndexWords = void (*)(const char* block, std::size_t words, std::uint64_t* decisions);

// One line as it is handed out: its content bytes and closing CR where they
// lie, in the input's block or in its line buffer, until the next read.
struct ListingLine {
  const char* bytes;
  std::size_t count;  // the content bytes and the CR
  // The listing's next byte, in the same block, is an LF: the line's CR LF
  // in the output are the listing's own two bytes.
  bool lf_follows;
};

// Where the reader stands: next is the byte after the last line's CR, and
// from the start of the next line: next, or the byte after it when that is
// the LF the next line drops. The decisions from `from` on are `bits`, those
// of the decision word at `word`, whose bit 0 is the byte at word_bytes, and
// all of the words after it.
struct BlockCursor {
  const char* next;
  const char* from;
  std::uint64_t* word;
  const char* word_bytes;
  std::uint64_t bits;
};

// The open listing and the bytes it is read through. Each block is read to
// block, behind the start of a line that the block before cut off, if any,
// and behind the output's bytes that wait in front of them, [held_from,
// held_to), which the filter keeps in the same bytes: a kept line is then
// written from where it was read. The bytes from cursor.next to end are
// still to be handed out, and *end is 0. Bit i of decisions[w] is set when
// byte 64 w + i of the block is CR, LF, 0x1A or 0x1D, and one more bit marks
// the block's end. A line that does not lie whole in the block in the
// common form is made in line_buffer by the byte rules. Once the input has
// ended, ended_after_text says whether the last read took any byte before
// the end.
struct ListingInput {
  Platform* platform;
  FileHandle file;
  char* block;
  char* end;
  char* held_from;
  char* held_to;
  BlockCursor cursor;
  std::uint64_t decisions[kDecisionWords];
  char line_buffer[kLineCapacity];
  bool ended_after_text;
  IndexWords index_words;  // the scan chosen for this processor
  bool bit_instructions;   // and whether it has BMI1 and BMI2, for the filter
  // Last, so that a look past their end leaves the input, where the
  // sanitizers see it.
  alignas(kChunk) char bytes[kWindowSize];
};

enum class ReadResult { kLineRead, kInputEnded };

// The bytes of the window at `place`, which the reader hands out as const.
inline char* WindowBytes(ListingInput* input, const char* place) {
  return input->bytes + (place - input->bytes);
}

// Sets the input up to be read from the start of the open file.
void StartListingInput(ListingInput* input, Platform& platform, FileHandle file);

// Whether the line from `from` to its CR at cr fits a line: at most 132
// content bytes.
[[gnu::always_inline]] inline bool LineFits(const char* from, const char* cr) {
  return static_cast<std::size_t>(cr - from) < kLineCapacity;
}

// The cursor's bits without their lowest, a line's CR, and, when the line's
// LF follows, without that LF's, the next line's to drop: the next lowest,
// or, when the CR ends its word, the first of the next word.
[[gnu::always_inline]] inline void PassCrLf(BlockCursor* cursor, std::uint64_t bits,
                                            bool lf_follows) {
  bits = WithoutLowestBit(bits);
  if (lf_follows) {
    if (bits == 0) {
      cursor->word[1] &= ~std::uint64_t{1};
    } else {
      bits = WithoutLowestBit(bits);
    }
  }
  cursor->bits = bits;
}

// Moves the cursor's word on to the one that holds its next decision (the
// end's mark stops it in the block), and returns that decision's place.
[[gnu::always_inline]] inline const char* NextDecision(BlockCursor* cursor) {
  while (cursor->bits == 0) {
    cursor->bits = *++cursor->word;
    cursor->word_bytes += 64;
  }
  return cursor->word_bytes + LowestBit(cursor->bits);
}

// Takes the next line where it lies, when it is the common one: an LF left
// from the line before at most, then up to 132 bytes other than CR, LF,
// 0x1A and 0x1D, and a CR, all in the block. Reads nothing and moves nothing; false,
// with the cursor still at the line, for any other line. Inline, as the
// filter calls it for nearly every line, on a cursor it may hold apart from
// the input while it does.
inline bool TakeLineInBlock(BlockCursor* cursor, ListingLine* line) {
  const char* const cr = NextDecision(cursor);
  const char* const from = cursor->from;
  if (*cr != '\r' || !LineFits(from, cr)) return false;
  const bool lf_follows = cr[1] == '\n';
  cursor->next = cr + 1;
  cursor->from = cr + 1 + (lf_follows ? 1 : 0);
  PassCrLf(cursor, cursor->bits, lf_follows);
  *line = {from, static_cast<std::size_t>(cr + 1 - from), lf_follows};
  return true;
}

// Carries the bytes from next to the block's end, the start of a line that
// the end cut (an LF at most, then fewer than 133 bytes without CR, LF,
// 0x1A or 0x1D), in front of the next block, reads that block, and sets the cursor
// at the line. False when nothing more came: the input has then ended, and
// is not read again. The held bytes stay as they are, though they may move.
bool CarryCutLine(ListingInput* input, const char* next);

// Moves the bytes still to be handed out, and the block's words with them,
// so that count bytes more fit between the held bytes and the cursor.
void MakeRoomToHold(ListingInput* input, std::size_t count);

// Takes the next line by the byte rules, for every case TakeLineInBlock
// leaves: a line that the block's end cuts (carried in front of the next
// block and taken there), a lone LF, a line longer than 132 bytes, a 0x1A,
// a 0x1D (which the scans report with the others, and is kept as it is).
// Reads blocks as it needs them, so the bytes of the lines handed out before
// may move or be replaced. After kInputEnded the input is not read again.
ReadResult ReadLineByBytes(ListingInput* input, ListingLine* line);

namespace line_reader_internal {

// One scan: the decision bits of the 64 bytes at `bytes` (bit i set when
// byte i is CR, LF, 0x1A or 0x1D), the same loop over a block's words, whether
// the processor runs it, and whether every processor that does has the bit
// instructions of BMI1 and BMI2, which the filter then uses too.
struct Scan {
  const char* name;
  std::uint64_t (*decision_word)(const char* bytes);
  IndexWords index_words;
  bool (*runs_here)();
  bool bit_instructions;
};

// The scans this build has, narrowest first; they give the same bits.
extern const Scan kScans[];
extern const std::size_t kScanCount;

// The scan the reader takes: the widest of kScans that the processor runs.
const Scan& ChosenScan();

}  // namespace line_reader_internal

// Reads the next line.
inline ReadResult ReadListingLine(ListingInput* input, ListingLine* line) {
  return TakeLineInBlock(&input->cursor, line) ? ReadResult::kLineRead
                                               : ReadLineByBytes(input, line);
}

}  // namespace sornel

#endif  // SORNEL_FILTER_LINE_READER_H_
