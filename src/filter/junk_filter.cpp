#include "filter/junk_filter.h"

#include <cstring>
#include <iterator>

#include "failure/failure_report.h"
#include "output/output_file.h"

namespace sornel {
namespace {

// The output file and the block it is written through: used bytes of block
// are filled, and the block is written once they reach kBlockSize.
struct ListingOutput {
  Platform* platform;
  FileHandle file;
  char block[kBlockSize];
  std::size_t used;
};

// What a run of the filter holds: the input, and apart from it the cursor,
// so that it stays in registers while lines are taken where they lie; the
// output; and the kept lines whose output bytes are the listing's own (CR
// LF lines one after the other in the input's block), waiting as one run of
// the block, [kept_from, kept_to), to go out in one copy.
struct FilterRun {
  ListingInput* input;
  BlockCursor cursor;
  ListingOutput* output;
  const char* kept_from;
  const char* kept_to;
};

// Adds count bytes, at least the block's room, to the block: each time the
// block is full it is written, and the last bytes wait in it.
[[gnu::noinline]] void PutBytesFillingBlocks(ListingOutput* output, const char* from,
                                             std::size_t count) {
  std::size_t room = kBlockSize - output->used;
  do {
    std::memcpy(output->block + output->used, from, room);
    WriteBlock(*output->platform, output->file, output->block, kBlockSize);
    output->used = 0;
    from += room;
    count -= room;
    room = kBlockSize;
  } while (count >= room);
  std::memcpy(output->block, from, count);
  output->used = count;
}

// The same, inline where the bytes fit the block with room to spare.
[[gnu::always_inline]] inline void PutBytes(ListingOutput* output, const char* from,
                                            std::size_t count) {
  if (count < kBlockSize - output->used) {
    std::memcpy(output->block + output->used, from, count);
    output->used += count;
    return;
  }
  PutBytesFillingBlocks(output, from, count);
}

// Copies the kept bytes waiting in the input's block to the output: before
// the block may move, and at the end.
[[gnu::always_inline]] inline void PutKeptBytes(FilterRun* run) {
  if (run->kept_to == run->kept_from) return;
  PutBytes(run->output, run->kept_from, static_cast<std::size_t>(run->kept_to - run->kept_from));
  run->kept_from = run->kept_to = nullptr;
}

// Adds the bytes [from, to) of the input's block to the kept run: joined to
// it where they follow it, else after what waits has gone out.
[[gnu::always_inline]] inline void KeepBytes(FilterRun* run, const char* from, const char* to) {
  if (from != run->kept_to) {
    PutKeptBytes(run);
    run->kept_from = from;
  }
  run->kept_to = to;
}

// Adds the line's content and CR LF to the output.
[[gnu::always_inline]] inline void WriteListingLine(FilterRun* run, const ListingLine& line) {
  KeepBytes(run, line.bytes, line.bytes + line.count);
  if (line.lf_follows) {
    ++run->kept_to;
    return;
  }
  // The LF is the writer's own: what waits goes out, then the LF.
  PutKeptBytes(run);
  PutBytes(run->output, "\n", 1);
}

// The next line. The kept bytes go out first when the byte rules may move
// the block or read the next one.
[[gnu::always_inline]] inline ReadResult NextLine(FilterRun* run, ListingLine* line) {
  if (TakeLineInBlock(&run->cursor, line)) return ReadResult::kLineRead;
  PutKeptBytes(run);
  run->input->cursor = run->cursor;
  ListingLine by_bytes;
  ReadResult read = ReadLineByBytes(run->input, &by_bytes);
  run->cursor = run->input->cursor;
  *line = by_bytes;
  return read;
}

enum class Verdict { kWrite, kDrop, kInputEnded };

// The bytes that begin a rule's prefix: a line that begins with none of them
// is kept at once, and that is most lines.
struct FirstBytes {
  bool begins_rule[256];
};
constexpr FirstBytes MakeRuleFirstBytes() {
  FirstBytes first = {};
  for (const JunkRule& rule : kJunkRules) {
    first.begins_rule[static_cast<unsigned char>(rule.prefix[0])] = true;
  }
  return first;
}
constexpr FirstBytes kRuleFirstBytes = MakeRuleFirstBytes();

// Whether a rule's prefix may begin the line at `from`: its first and last
// bytes stand there. Most lines that begin with a space (most of a
// listing's) have neither "  VALUE"'s E nor rule 4's M where those stand.
// The line's length is not tested: a byte read past its end belongs to the
// block or to the room after it, and only makes the whole test run.
[[gnu::always_inline]] inline bool MayBeginWithARule(const char* from) {
  if (!kRuleFirstBytes.begins_rule[static_cast<unsigned char>(from[0])]) return false;
  // The table's last rules first: theirs is the space, the commonest of the
  // first bytes.
  bool may = false;
#pragma GCC unroll 4
  for (std::size_t i = std::size(kJunkRules); i-- > 0;) {
    const JunkRule& rule = kJunkRules[i];
    may |= from[0] == rule.prefix[0] && from[rule.length - 1] == rule.prefix[rule.length - 1];
  }
  return may;
}
// Every prefix's last byte lies in the line's first 32, which the room after
// the block holds where a line ends it.
constexpr bool PrefixesFitTheRoom() {
  bool fit = true;
  for (const JunkRule& rule : kJunkRules) {
    fit = fit && rule.length > 0 && rule.length <= kRoomAfterBlock;
  }
  return fit;
}
static_assert(PrefixesFitTheRoom());

// Whether any rule's prefix begins the line.
[[gnu::always_inline]] inline bool BeginsWithARule(const ListingLine& line) {
  bool begins = false;
#pragma GCC unroll 4
  for (const JunkRule& rule : kJunkRules) begins |= LineBeginsWith(line, rule.prefix, rule.length);
  return begins;
}

// Tests the line just read against the table, reading past the lines that
// matching rules consume; the line that is current at the end is judged.
[[gnu::always_inline]] inline Verdict JudgeLine(FilterRun* run, ListingLine* line) {
  if (!kRuleFirstBytes.begins_rule[static_cast<unsigned char>(line->bytes[0])]) {
    return Verdict::kWrite;
  }
  Verdict verdict = Verdict::kWrite;
  // Unrolled, each rule's prefix and counts become constants in the code.
#pragma GCC unroll 4
  for (const JunkRule& rule : kJunkRules) {
    if (!LineBeginsWith(*line, rule.prefix, rule.length)) continue;
    for (int i = 0; i < rule.lines_to_read; ++i) {
      if (NextLine(run, line) == ReadResult::kInputEnded) return Verdict::kInputEnded;
    }
    if (rule.drops_current_line) verdict = Verdict::kDrop;
  }
  return verdict;
}

// Where a walk over kept lines stands: the kept bytes it has taken,
// [start, at.from), and the cursor there, whose next it sets at the end.
struct KeptWalk {
  const char* start;
  BlockCursor at;
};

// Moves on to the next word that holds a decision; false when the line from
// `from` is then too long. Its length is tested only where a whole word of
// no decision was passed: a line that starts in one word and ends in the
// next is shorter than 128 bytes.
[[gnu::always_inline]] inline bool NextDecisionWord(KeptWalk* walk) {
  walk->at.bits = *++walk->at.word;
  walk->at.word_bytes += 64;
  if (walk->at.bits != 0) return true;
  do {
    walk->at.bits = *++walk->at.word;
    walk->at.word_bytes += 64;
  } while (walk->at.bits == 0);
  return static_cast<std::size_t>(walk->at.word_bytes + LowestBit(walk->at.bits) - walk->at.from) <
         kLineCapacity;
}

// Passes the CR LF at cr that ends the line from `from`: the CR's bit, then
// the LF's (the next, or the next word's first). False when the next line
// is then too long.
[[gnu::always_inline]] inline bool PassKeptLine(KeptWalk* walk, const char* cr) {
  walk->at.from = cr + 2;
  walk->at.bits = WithoutLowestBit(walk->at.bits);
  if (walk->at.bits == 0) {
    walk->at.word[1] &= ~std::uint64_t{1};
    return NextDecisionWord(walk);
  }
  walk->at.bits = WithoutLowestBit(walk->at.bits);
  return walk->at.bits != 0 || NextDecisionWord(walk);
}

enum class Carried { kWalkOn, kStop, kInputEnded };

// For the line at the walk that the block's end cut: the kept bytes go out
// before the block moves, the line is carried in front of the next block,
// read, and the walk starts again at it. Its length is tested here, as it
// starts in front of the words.
[[gnu::always_inline]] inline Carried CarryAndWalkOn(FilterRun* run, KeptWalk* walk) {
  KeepBytes(run, walk->start, walk->at.from);
  PutKeptBytes(run);
  const BlockCursor& carried = run->input->cursor;
  if (!CarryCutLine(run->input, walk->at.from == walk->start ? walk->at.next : walk->at.from - 1)) {
    run->cursor = carried;
    return Carried::kInputEnded;
  }
  *walk = {carried.from, carried};
  // NextDecision, written out: called here, it cost the walk's loop its
  // registers, and lines of 1 to 10 bytes a tenth more instructions.
  while (walk->at.bits == 0) {
    walk->at.bits = *++walk->at.word;
    walk->at.word_bytes += 64;
  }
  const auto length =
      static_cast<std::size_t>(walk->at.word_bytes + LowestBit(walk->at.bits) - walk->at.from);
  return length < kLineCapacity ? Carried::kWalkOn : Carried::kStop;
}

// Walks the kept lines from where the walk stands, to the first line that
// is not one; false when the input ended instead.
[[gnu::always_inline]] inline bool WalkKeptLines(FilterRun* run, KeptWalk* walk) {
  if (walk->at.bits == 0 && !NextDecisionWord(walk)) return true;
  for (;;) {
    const char* const cr = walk->at.word_bytes + LowestBit(walk->at.bits);
    // CR and LF in one compare of two bytes.
    if (std::memcmp(cr, "\r\n", 2) != 0) {
      const char* const end = run->input->end;
      if (cr != end || static_cast<std::size_t>(end - walk->at.from) >= kLineCapacity) return true;
      const Carried carried = CarryAndWalkOn(run, walk);
      if (carried != Carried::kWalkOn) return carried == Carried::kStop;
      continue;
    }
    if (MayBeginWithARule(walk->at.from) &&
        BeginsWithARule({walk->at.from, static_cast<std::size_t>(cr + 1 - walk->at.from), true})) {
      return true;
    }
    if (!PassKeptLine(walk, cr)) return true;
  }
}

// Takes the lines that follow where they lie in the block, CR LF ended and
// beginning with no rule's prefix, into the kept run: every rule leaves them,
// and their output bytes are the listing's own. A line that the block's end
// cuts is carried in front of the next block, read here, and the walk goes
// on there. Stops at any other line, with the cursor at it; false when the
// input ended instead. The steps of TakeLineInBlock, written out again for
// the fewest instructions a line.
[[gnu::always_inline]] inline bool TakeKeptLines(FilterRun* run) {
  BlockCursor& cursor = run->cursor;
  // A line in front of the block's words (a cut one, carried) is measured
  // by TakeLineInBlock.
  if (cursor.from < cursor.word_bytes) return true;
  KeptWalk walk = {cursor.from, cursor};
  if (!WalkKeptLines(run, &walk)) return false;
  if (walk.at.from != walk.start) {
    walk.at.next = walk.at.from - 1;
    KeepBytes(run, walk.start, walk.at.from);
  }
  cursor = walk.at;
  return true;
}

// The kept bytes, the last block, then the output closed and put in place.
void CloseListingOutput(FilterRun* run, const char* name) {
  PutKeptBytes(run);
  ListingOutput* output = run->output;
  if (output->used > 0) WriteBlock(*output->platform, output->file, output->block, output->used);
  FinishOutputFile(*output->platform, output->file, name, run->input->file);
}

}  // namespace

bool LineBeginsWith(const ListingLine& line, const char* prefix, std::size_t length) {
  if (length == 0) return true;
  // Most lines differ from every prefix in their first byte. With the table's
  // lengths known where this is called, the compare is a few word compares.
  return line.bytes[0] == prefix[0] && line.count - 1 >= length &&
         std::memcmp(line.bytes, prefix, length) == 0;
}

namespace {

// The whole filter, built once for every processor and once more for those
// with BMI1 and BMI2, where its bit steps are an instruction each.
[[gnu::always_inline]] inline bool FilterLines(Platform& platform, ListingInput* input,
                                               const char* output_name) {
  ListingOutput output;
  output.platform = &platform;
  output.file = CreateOutputFile(platform, output_name, input->file);
  output.used = 0;
  FilterRun run = {input, input->cursor, &output, nullptr, nullptr};
  ListingLine line;
  ReadResult read = NextLine(&run, &line);
  const bool held_no_line = read == ReadResult::kInputEnded && input->ended_after_text;
  while (read == ReadResult::kLineRead) {
    Verdict verdict = JudgeLine(&run, &line);
    if (verdict == Verdict::kInputEnded) break;
    if (verdict == Verdict::kWrite) WriteListingLine(&run, line);
    if (!TakeKeptLines(&run)) break;
    read = NextLine(&run, &line);
  }
  CloseListingOutput(&run, output_name);
  input->cursor = run.cursor;
  return !held_no_line;
}

bool FilterLinesOnEveryProcessor(Platform& platform, ListingInput* input, const char* output_name) {
  return FilterLines(platform, input, output_name);
}

#if defined(SORNEL_VECTOR_SCANS)
[[gnu::target("bmi,bmi2")]] bool FilterLinesWithBitInstructions(Platform& platform,
                                                                ListingInput* input,
                                                                const char* output_name) {
  return FilterLines(platform, input, output_name);
}
#endif

}  // namespace

bool FilterListing(Platform& platform, ListingInput* input, const char* output_name) {
#if defined(SORNEL_VECTOR_SCANS)
  if (input->bit_instructions) return FilterLinesWithBitInstructions(platform, input, output_name);
#endif
  return FilterLinesOnEveryProcessor(platform, input, output_name);
}

}  // namespace sornel
