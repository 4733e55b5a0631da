#include "filter/junk_filter.h"

#include <cstring>
#include <iterator>

#include "failure/failure_report.h"
#include "filter/kept_walk.h"
#include "output/output_file.h"

namespace sornel {
namespace {

// What a run of the filter holds: the input, and apart from it the cursor,
// so that it stays in registers while lines are taken where they lie; the
// output file, whose bytes wait in the input's window as its held bytes
// until a block of them is written; and the kept lines whose output bytes
// are the listing's own (CR LF lines one after the other in the input's
// block), waiting as one run of the block, [kept_from, kept_to), to join the
// held bytes.
struct FilterRun {
  ListingInput* input;
  BlockCursor cursor;
  Platform* platform;
  OutputFile file;
  const char* kept_from;
  const char* kept_to;
};

// Writes the held bytes, a block at a time, while a block of them waits.
[[gnu::noinline]] void WriteHeldBlocks(FilterRun* run) {
  ListingInput* const input = run->input;
  do {
    WriteBlock(*run->platform, run->file.handle, input->held_from, kBlockSize);
    input->held_from += kBlockSize;
  } while (input->held_to - input->held_from >= static_cast<std::ptrdiff_t>(kBlockSize));
}

// Whether the bytes lie in the input's window.
bool InWindow(const ListingInput* input, const char* bytes) {
  return reinterpret_cast<std::uintptr_t>(bytes) - reinterpret_cast<std::uintptr_t>(input->bytes) <
         kWindowSize;
}

// Puts count bytes that lie elsewhere right behind the held ones. In the
// input's block, where a dropped line lay in front of them, the fewer
// bytes move: the held ones up to them, or they down to the held ones.
// From the line buffer, or the writer's own LF, which the main loop puts at
// once, they are copied; where they would reach the bytes still to be read,
// as a line without LF is a byte longer out than in, those move on first.
[[gnu::noinline]] void CopyBehindHeld(FilterRun* run, const char* from, std::size_t count) {
  ListingInput* const input = run->input;
  if (InWindow(input, from)) {
    const auto held = static_cast<std::size_t>(input->held_to - input->held_from);
    if (held < count) {
      char* const to = WindowBytes(input, from);
      std::memmove(to - held, input->held_from, held);
      input->held_from = to - held;
      input->held_to = to;
      return;
    }
  } else if (input->held_to + count > run->cursor.next) {
    input->cursor = run->cursor;
    MakeRoomToHold(input, count);
    run->cursor = input->cursor;
  }
  std::memmove(input->held_to, from, count);
}

// Adds count bytes to the output: where they are the ones right behind the
// held bytes, by taking them in. Each block that fills is written.
[[gnu::always_inline]] inline void PutBytes(FilterRun* run, const char* from, std::size_t count) {
  ListingInput* const input = run->input;
  if (from != input->held_to) CopyBehindHeld(run, from, count);
  input->held_to += count;
  if (input->held_to - input->held_from >= static_cast<std::ptrdiff_t>(kBlockSize)) {
    WriteHeldBlocks(run);
  }
}

// Adds the kept bytes waiting in the input's block to the output: before
// the block may move, and at the end.
[[gnu::always_inline]] inline void PutKeptBytes(FilterRun* run) {
  if (run->kept_to == run->kept_from) return;
  PutBytes(run, run->kept_from, static_cast<std::size_t>(run->kept_to - run->kept_from));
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
  PutBytes(run, "\n", 1);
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
#pragma GCC unroll 4
  // The table's last rules first: theirs is the space, the commonest of the
  // first bytes.
  for (std::size_t i = std::size(kJunkRules); i-- > 0;) {
    const JunkRule& rule = kJunkRules[i];
    if (from[0] == rule.prefix[0] && from[rule.length - 1] == rule.prefix[rule.length - 1]) {
      return true;
    }
  }
  return false;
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

// What the filter gives the walk over kept lines (kept_walk.h): its rule
// test, its kept run, and the run's going out before the block moves.
struct KeptLinesOfRun {
  FilterRun* run;
  [[gnu::always_inline]] static bool MayBeginARule(const char* from) {
    return MayBeginWithARule(from);
  }
  [[gnu::always_inline]] void Keep(const char* from, const char* to) const {
    KeepBytes(run, from, to);
  }
  [[gnu::always_inline]] void PutKept() const { PutKeptBytes(run); }
};

// The kept bytes, the last block, then the output closed and put in place.
void CloseListingOutput(FilterRun* run, const char* name) {
  PutKeptBytes(run);
  ListingInput* const input = run->input;
  if (input->held_to > input->held_from) {
    WriteBlock(*run->platform, run->file.handle, input->held_from,
               static_cast<std::size_t>(input->held_to - input->held_from));
  }
  FinishOutputFile(*run->platform, run->file, name, input->file);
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
  FilterRun run = {input,     input->cursor,
                   &platform, CreateOutputFile(platform, output_name, input->file),
                   nullptr,   nullptr};
  ListingLine line;
  ReadResult read = NextLine(&run, &line);
  const bool held_no_line = read == ReadResult::kInputEnded && input->ended_after_text;
  while (read == ReadResult::kLineRead) {
    Verdict verdict = JudgeLine(&run, &line);
    if (verdict == Verdict::kInputEnded) break;
    if (verdict == Verdict::kWrite) WriteListingLine(&run, line);
    KeptLinesOfRun kept = {&run};
    if (!TakeKeptLines(run.input, &run.cursor, &kept)) break;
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
