#include "filter/line_reader.h"

#include <algorithm>
#include <cstring>

#if defined(SORNEL_VECTOR_SCANS)
#include <immintrin.h>
#endif

#include "failure/failure_report.h"

namespace sornel {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1a';

// The bytes the reader stops at: CR, LF and 0x1A, which end lines, drop
// and end the input, and 0x1D. With bit 4 cleared, 0x1A is LF and 0x1D is
// CR, so that the wide scans find all four by one test of two values; a
// 0x1D only costs a look, as the byte rules take it as the plain byte it
// is. Here, as a set of the values below 32.
constexpr std::uint32_t kDecisionBytes = 1U << kCr | 1U << kLf | 1U << kEndOfText | 1U << 0x1d;

bool IsDecisionByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 32 && (kDecisionBytes >> value & 1) != 0;
}

// The scans, each as a step that stores the decision word of 64 bytes, and
// the one loop over a block's words, written once over a scan's step and
// built into each scan's own loop (one call a block), so that the step is
// inlined.
template <void (*kStoreWord)(const char*, std::uint64_t*)>
[[gnu::always_inline]] inline void IndexWordsBy(const char* block, std::size_t words,
                                                std::uint64_t* decisions) {
  // Two words a step, for half the loop's own instructions.
#pragma GCC unroll 2
  for (std::size_t word = 0; word < words; ++word) {
    kStoreWord(block + word * 64, decisions + word);
  }
}

// As IndexWordsBy, for a scan whose step is short: a whole block, nearly
// every call, has its words with no loop. Built into a flattened loop, as
// at the packager's -O2 the step would be a call a word.
template <void (*kStoreWord)(const char*, std::uint64_t*)>
[[gnu::always_inline]] inline void IndexWholeBlocksBy(const char* block, std::size_t words,
                                                      std::uint64_t* decisions) {
  if (words != kBlockSize / 64) return IndexWordsBy<kStoreWord>(block, words, decisions);
#pragma GCC unroll 16
  for (std::size_t word = 0; word < kBlockSize / 64; ++word) {
    kStoreWord(block + word * 64, decisions + word);
  }
}

// A scan's decision word of the 64 bytes at `bytes`, as its step stores it.
template <void (*kStoreWord)(const char*, std::uint64_t*)>
[[gnu::always_inline]] inline std::uint64_t DecisionWordBy(const char* bytes) {
  std::uint64_t word = 0;
  kStoreWord(bytes, &word);
  return word;
}

// A mask with bit i set when byte i of the 16 at `bytes` is a decision byte.
unsigned DecisionChunkByBytes(const char* bytes) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kChunk; ++i) {
    if (IsDecisionByte(bytes[i])) mask |= 1U << i;
  }
  return mask;
}

// A word's decision bits, chunk by chunk, joined by shifts: for a processor
// of either byte order.
void StoreDecisionWordByBytes(const char* bytes, std::uint64_t* word) {
  std::uint64_t bits = 0;
  for (std::size_t part = 0; part < 64; part += kChunk) {
    bits |= std::uint64_t{DecisionChunkByBytes(bytes + part)} << part;
  }
  *word = bits;
}

std::uint64_t DecisionWordByBytes(const char* bytes) {
  return DecisionWordBy<StoreDecisionWordByBytes>(bytes);
}

void IndexWordsByBytes(const char* block, std::size_t words, std::uint64_t* decisions) {
  IndexWordsBy<StoreDecisionWordByBytes>(block, words, decisions);
}

bool EveryProcessor() { return true; }

#if defined(SORNEL_VECTOR_SCANS)

// As DecisionChunkByBytes: with bit 4 cleared, a decision byte is CR or LF.
unsigned DecisionChunkSse2(const char* bytes) {
  __m128i low =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), _mm_set1_epi8(~0x10));
  __m128i found = _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8('\n')),
                               _mm_cmpeq_epi8(low, _mm_set1_epi8('\r')));
  return static_cast<unsigned>(_mm_movemask_epi8(found));
}

// A word's decision bits, each part's stored at its place, as x86 keeps a
// word's low bytes first: with no shift and or to join them.
template <typename Part, Part (*kDecisionPart)(const char*)>
[[gnu::always_inline]] inline void StoreDecisionWordInParts(const char* bytes,
                                                            std::uint64_t* word) {
  for (std::size_t part = 0; part < sizeof *word / sizeof(Part); ++part) {
    const Part bits = kDecisionPart(bytes + part * 8 * sizeof(Part));
    std::memcpy(reinterpret_cast<char*>(word) + part * sizeof(Part), &bits, sizeof(Part));
  }
}

std::uint16_t DecisionQuarterSse2(const char* bytes) {
  return static_cast<std::uint16_t>(DecisionChunkSse2(bytes));
}

void StoreDecisionWordSse2(const char* bytes, std::uint64_t* word) {
  StoreDecisionWordInParts<std::uint16_t, DecisionQuarterSse2>(bytes, word);
}

std::uint64_t DecisionWordSse2(const char* bytes) {
  return DecisionWordBy<StoreDecisionWordSse2>(bytes);
}

[[gnu::flatten]] void IndexWordsSse2(const char* block, std::size_t words,
                                     std::uint64_t* decisions) {
  IndexWholeBlocksBy<StoreDecisionWordSse2>(block, words, decisions);
}

// As DecisionChunkSse2, 32 bytes a step, and with one compare: each byte
// with bit 4 cleared is looked up by its low four bits in a table that
// holds LF at LF's place, CR at CR's, and 0x80 elsewhere, which no such
// byte equals (a byte with bit 7 set looks up 0).
[[gnu::target("avx2")]] std::uint32_t DecisionHalfAvx2(const char* bytes) {
  const __m256i kLookUp =
      _mm256_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, '\n', -128, -128,
                       '\r', -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                       '\n', -128, -128, '\r', -128, -128);
  __m256i low = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)),
                                 _mm256_set1_epi8(~0x10));
  __m256i found = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(kLookUp, low), low);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
}

[[gnu::target("avx2")]] void StoreDecisionWordAvx2(const char* bytes, std::uint64_t* word) {
  StoreDecisionWordInParts<std::uint32_t, DecisionHalfAvx2>(bytes, word);
}

[[gnu::target("avx2")]] std::uint64_t DecisionWordAvx2(const char* bytes) {
  return DecisionWordBy<StoreDecisionWordAvx2>(bytes);
}

[[gnu::target("avx2"), gnu::flatten]] void IndexWordsAvx2(const char* block, std::size_t words,
                                                          std::uint64_t* decisions) {
  IndexWholeBlocksBy<StoreDecisionWordAvx2>(block, words, decisions);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("avx2"));
}

bool ProcessorHasAvx2AndBmi() {
  return ProcessorHasAvx2() && static_cast<bool>(__builtin_cpu_supports("bmi")) &&
         static_cast<bool>(__builtin_cpu_supports("bmi2"));
}

#endif

// The byte rules' run of plain bytes, 16 at a time, takes the widest chunk
// that every processor of this build runs: SSE2's, where the build has the
// vector scans.
#if defined(SORNEL_VECTOR_SCANS)
constexpr unsigned (*kDecisionChunk)(const char*) = DecisionChunkSse2;
#else
constexpr unsigned (*kDecisionChunk)(const char*) = DecisionChunkByBytes;
#endif

}  // namespace

namespace line_reader_internal {

const Scan kScans[] = {
    {"bytes", DecisionWordByBytes, IndexWordsByBytes, EveryProcessor, false},
#if defined(SORNEL_VECTOR_SCANS)
    // Every x86 processor with SSE2 runs it.
    {"SSE2", DecisionWordSse2, IndexWordsSse2, EveryProcessor, false},
    {"AVX2", DecisionWordAvx2, IndexWordsAvx2, ProcessorHasAvx2, false},
    {"AVX2 and BMI", DecisionWordAvx2, IndexWordsAvx2, ProcessorHasAvx2AndBmi, true},
#endif
};
const std::size_t kScanCount = sizeof kScans / sizeof kScans[0];

const Scan& ChosenScan() {
#if defined(SORNEL_MEASURED_SCAN)
  // A measuring build measures its row or nothing: a name no row has, or a
  // row this processor does not run, ends it at once.
  for (std::size_t i = 0; i < kScanCount; ++i) {
    if (std::strcmp(kScans[i].name, SORNEL_MEASURED_SCAN) == 0 && kScans[i].runs_here()) {
      return kScans[i];
    }
  }
  __builtin_trap();
#endif
  std::size_t widest = kScanCount - 1;
  while (!kScans[widest].runs_here()) --widest;
  return kScans[widest];
}

}  // namespace line_reader_internal

namespace {

// Sets the cursor's start of the next line, past an LF at next that the
// next line drops, and points the decisions at it, after the byte rules
// moved next or a block was read. Where from lies in front of the block,
// the bytes there are the start of a line the block before cut off, with
// no decision byte after its leading LF (WaitingLineIsCut): the
// first decision at or after from is the block's own, and the block's
// words serve from their start.
void SyncDecisions(ListingInput* input) {
  BlockCursor& cursor = input->cursor;
  const char* const block = input->block;
  cursor.from = cursor.next + (*cursor.next == kLf ? 1 : 0);
  const std::size_t at = cursor.from > block ? static_cast<std::size_t>(cursor.from - block) : 0;
  cursor.word = input->decisions + at / 64;
  cursor.word_bytes = block + at / 64 * 64;
  cursor.bits = *cursor.word & (~std::uint64_t{0} << (at % 64));
}

// Marks the decision bytes of the got bytes just read and, with one more
// bit, the block's end.
void IndexBlock(ListingInput* input, std::size_t got) {
  const char* const block = input->block;
  const std::size_t word = (got + 63) / 64;
  input->index_words(block, word, input->decisions);
  // What the last word's scan took from behind the block does not count.
  const std::size_t last = got / 64;
  const std::uint64_t end_mark = std::uint64_t{1} << (got % 64);
  input->decisions[last] = (word > last ? input->decisions[last] & (end_mark - 1) : 0) | end_mark;
  input->end = input->block + got;
  *input->end = '\0';
}

// Copies bytes from `from` to `to` up to the first decision byte, at most
// count of them, and returns how many: the bytes that need no decision.
// Sixteen at a time while sixteen fit; stores stay within count bytes.
std::size_t CopyPlainRun(const char* from, char* to, std::size_t count) {
  std::size_t length = 0;
  for (; length + kChunk <= count; length += kChunk) {
    std::memcpy(to + length, from + length, kChunk);
    unsigned found = kDecisionChunk(from + length);
    if (found != 0) return length + LowestBit(found);
  }
  for (; length < count && !IsDecisionByte(from[length]); ++length) to[length] = from[length];
  return length;
}

std::size_t LengthBefore(const char* bytes, std::size_t count, char stop) {
  const void* found = std::memchr(bytes, stop, count);
  return found == nullptr ? count
                          : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

// The room made between the held bytes and the bytes still to be read, past
// what the held bytes need: a listing of lines without LF, each a byte
// longer out than in, then moves its bytes once in many lines.
constexpr std::size_t kRoomMadeAhead = 256;

// Whether count bytes, and the room after them, fit from `at` on.
bool FitsBehind(const ListingInput* input, const char* at, std::size_t count) {
  return at + count + kRoomAfterBlock < input->bytes + kWindowSize;
}

// Where the bytes start: one byte in, which is never held, so that the
// byte in front of the held ones can always be looked at.
char* WindowStart(ListingInput* input) { return input->bytes + 1; }

// Moves the bytes [from, to_end), the held ones among them, back to the
// start of the window; returns how far they moved.
std::ptrdiff_t MoveToStart(ListingInput* input, char* from, const char* to_end) {
  const std::ptrdiff_t by = WindowStart(input) - from;
  std::memmove(WindowStart(input), from, static_cast<std::size_t>(to_end - from));
  input->held_from += by;
  input->held_to += by;
  return by;
}

// Reads the next block behind the bytes from `keep` on that were still
// waiting. They follow the held bytes: where a dropped line lay between,
// they move down to them, and all of them go back to the start of the
// window where the block would not fit behind. The number of bytes read.
std::size_t ReadNextBlock(ListingInput* input, const char* keep) {
  char* waiting = WindowBytes(input, keep);
  const auto count = static_cast<std::size_t>(input->end - waiting);
  // Where they begin with an LF and the bytes in front of them end with
  // one, the kept line's, held or written, the two are laid on one another,
  // so that the next kept line follows the held bytes. (With none waiting,
  // *waiting is the end's 0.)
  char* to = input->held_to;
  if (*waiting == kLf && to[-1] == kLf) --to;
  if (waiting > to) {
    std::memmove(to, waiting, count);
    waiting = to;
  }
  // The waiting bytes may begin with the held ones' last, or in front of
  // them with the LF just written: the two move as one.
  if (!FitsBehind(input, waiting, count + kBlockSize)) {
    waiting += MoveToStart(input, std::min(waiting, input->held_from), waiting + count);
  }
  input->block = waiting + count;
  const std::size_t got = ReadBlock(*input->platform, input->file, input->block, kBlockSize);
  input->cursor.next = waiting;
  IndexBlock(input, got);
  SyncDecisions(input);
  return got;
}

bool RefillBlock(ListingInput* input) { return ReadNextBlock(input, input->end) > 0; }

// True when the waiting bytes are only the start of a line that the
// block's end cut off: a leading LF at most, then fewer than 133 bytes
// without a decision byte, so that the next decision is the end's mark.
// Reading on is then what the byte path would do.
bool WaitingLineIsCut(const ListingInput* input) {
  BlockCursor at = input->cursor;
  return NextDecision(&at) == input->end && LineFits(at.from, input->end);
}

// The next byte of the stream; a file with nothing more to give yields 0x1A.
char TakeByte(ListingInput* input) {
  if (input->cursor.next == input->end && !RefillBlock(input)) return kEndOfText;
  return *input->cursor.next++;
}

// Discards the rest of a line that is too long, through its CR. False when
// the input ends first.
bool SkipPastCr(ListingInput* input) {
  for (;;) {
    if (input->cursor.next == input->end && !RefillBlock(input)) return false;
    const char* from = input->cursor.next;
    auto waiting = static_cast<std::size_t>(input->end - from);
    std::size_t before_cr = LengthBefore(from, waiting, kCr);
    if (LengthBefore(from, before_cr, kEndOfText) < before_cr) return false;
    input->cursor.next += before_cr;
    if (before_cr < waiting) {
      ++input->cursor.next;
      return true;
    }
  }
}

ReadResult EndInput(ListingInput* input, bool after_text) {
  input->ended_after_text = after_text;
  return ReadResult::kInputEnded;
}

}  // namespace

bool CarryCutLine(ListingInput* input, const char* next) {
  if (ReadNextBlock(input, next) > 0) return true;
  // Nothing more: the waiting bytes were a last line without CR.
  EndInput(input, input->end > input->cursor.next);
  return false;
}

void MakeRoomToHold(ListingInput* input, std::size_t count) {
  count += kRoomMadeAhead;
  char* const next = WindowBytes(input, input->cursor.next);
  const auto waiting = static_cast<std::size_t>(input->end - next);
  if (!FitsBehind(input, input->held_to, count + waiting)) {
    MoveToStart(input, input->held_from, input->held_to);
  }
  char* const to = input->held_to + count;
  std::memmove(to, next, waiting + 1);
  const std::ptrdiff_t by = to - next;
  input->block += by;
  input->end += by;
  input->cursor.next += by;
  input->cursor.from += by;
  input->cursor.word_bytes += by;
}

ReadResult ReadLineByBytes(ListingInput* input, ListingLine* line) {
  if (WaitingLineIsCut(input)) {
    if (!CarryCutLine(input, input->cursor.next)) return ReadResult::kInputEnded;
    if (TakeLineInBlock(&input->cursor, line)) return ReadResult::kLineRead;
  }
  char* const bytes = input->line_buffer;
  std::size_t count = 0;
  for (;;) {
    char byte = TakeByte(input);
    // One LF is dropped here each time; the byte after it is taken as it is.
    bool dropped_lf = byte == kLf;
    if (dropped_lf) byte = TakeByte(input);
    if (byte == kEndOfText) return EndInput(input, count > 0 || dropped_lf);
    bytes[count++] = byte;
    if (byte == kCr || count == kLineCapacity) break;
    // The bytes up to the next decision go over as one run.
    const auto waiting = static_cast<std::size_t>(input->end - input->cursor.next);
    std::size_t run =
        CopyPlainRun(input->cursor.next, bytes + count, std::min(kLineCapacity - count, waiting));
    input->cursor.next += run;
    count += run;
    if (count == kLineCapacity) break;
  }
  if (bytes[count - 1] != kCr) {
    if (!SkipPastCr(input)) return EndInput(input, true);
    bytes[count - 1] = kCr;
  }
  SyncDecisions(input);
  *line = {bytes, count, false};
  return ReadResult::kLineRead;
}

void StartListingInput(ListingInput* input, Platform& platform, FileHandle file) {
  input->platform = &platform;
  input->file = file;
  input->ended_after_text = false;
  const line_reader_internal::Scan& scan = line_reader_internal::ChosenScan();
  input->index_words = scan.index_words;
  input->bit_instructions = scan.bit_instructions;
  // Chunks may read bytes that no read has filled: let them be known ones.
  std::memset(input->bytes, 0, sizeof(input->bytes));
  input->held_from = input->held_to = input->block = WindowStart(input);
  input->cursor.next = WindowStart(input);
  IndexBlock(input, 0);
  SyncDecisions(input);
}

}  // namespace sornel
