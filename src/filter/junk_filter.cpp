#include "filter/junk_filter.h"

#include <cstring>

#include "failure/failure_report.h"

namespace sornel {
namespace {

constexpr std::size_t kWholeCopy = 2 * kChunk;
static_assert(kLineObjectSize >= kWholeCopy, "the first copy stays within the line object");
// A line starts at most at kBlockSize - 1 and its chunks reach at most a
// line object past that: the room behind the block takes them.
static_assert(sizeof(ListingOutput::block) >= kBlockSize - 1 + kLineObjectSize,
              "a line's chunks stay within the output's block and its room");

// The line as the bytes of its object, which the chunk copies may read to
// its end: the content, its CR, and what lies behind them.
const char* LineObjectBytes(const ListingLine& line) {
  return reinterpret_cast<const char*>(&line);
}

// Writes the full block and moves what passed its end to the front. Out of
// line: it comes about once a block, and the path of every other line stays
// small enough to sit inside the filter's loop.
[[gnu::noinline]] void WriteFullBlock(ListingOutput* output) {
  WriteBlock(*output->platform, output->file, output->block, kBlockSize);
  std::memcpy(output->block, output->block + kBlockSize, kLineObjectSize);
  output->used -= kBlockSize;
}

// The last block, then the output closed and put in place.
void CloseListingOutput(ListingOutput* output, const char* name, FileHandle listing) {
  if (output->used > 0) WriteBlock(*output->platform, output->file, output->block, output->used);
  FinishOutputFile(*output->platform, output->file, name, listing);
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

// Tests the line just read against the table, reading past the lines that
// matching rules consume; the line that is current at the end is judged.
Verdict JudgeLine(ListingInput* input, ListingLine* line) {
  if (!kRuleFirstBytes.begins_rule[static_cast<unsigned char>(line->bytes[0])]) {
    return Verdict::kWrite;
  }
  Verdict verdict = Verdict::kWrite;
  // Unrolled, each rule's prefix and counts become constants in the code.
#pragma GCC unroll 4
  for (const JunkRule& rule : kJunkRules) {
    if (!LineBeginsWith(*line, rule.prefix, rule.length)) continue;
    for (int i = 0; i < rule.lines_to_read; ++i) {
      if (ReadListingLine(input, line) == ReadResult::InputEnded) return Verdict::kInputEnded;
    }
    if (rule.drops_current_line) verdict = Verdict::kDrop;
  }
  return verdict;
}

}  // namespace

bool LineBeginsWith(const ListingLine& line, const char* prefix, std::size_t length) {
  if (length == 0) return true;
  // Most lines differ from every prefix in their first byte. With the table's
  // lengths known where this is called, the compare is a few word compares.
  return line.bytes[0] == prefix[0] && line.count - 1 >= length &&
         std::memcmp(line.bytes, prefix, length) == 0;
}

void WriteListingLine(ListingOutput* output, const ListingLine& line) {
  // The line's bytes end with its CR already: its LF goes behind them.
  // Whole chunks of the line's bytes, which may pass its end, where the next
  // line or nothing that is written goes, and the block's end, into the room
  // behind it: no call, no copy of a varying size. Three fixed copies: 32
  // bytes for the short lines, 64 for most, the whole object for the rest.
  // The new size is set first, so the byte stores need not be taken to
  // change it.
  const std::size_t count = line.count;
  const std::size_t used = output->used;
  output->used = used + count + 1;
  char* to = output->block + used;
  const char* from = LineObjectBytes(line);
  std::memcpy(to, from, kWholeCopy);
  if (count > kWholeCopy) {
    std::memcpy(to + kWholeCopy, from + kWholeCopy, kWholeCopy);
    if (count > 2 * kWholeCopy) {
      std::memcpy(to + 2 * kWholeCopy, from + 2 * kWholeCopy, kLineObjectSize - 2 * kWholeCopy);
    }
  }
  to[count] = '\n';
  if (output->used >= kBlockSize) WriteFullBlock(output);
}

bool FilterListing(Platform& platform, ListingInput* input, const char* output_name) {
  ListingOutput output;
  output.platform = &platform;
  output.file = CreateOutputFile(platform, output_name);
  output.used = 0;
  // Set once, so that a chunk copied past a short line's end copies known bytes.
  ListingLine line = {};
  ReadResult read = ReadListingLine(input, &line);
  const bool held_no_line = read == ReadResult::InputEnded && input->ended_after_text;
  while (read == ReadResult::LineRead) {
    Verdict verdict = JudgeLine(input, &line);
    if (verdict == Verdict::kInputEnded) break;
    if (verdict == Verdict::kWrite) WriteListingLine(&output, line);
    read = ReadListingLine(input, &line);
  }
  CloseListingOutput(&output, output_name, input->file);
  return !held_no_line;
}

}  // namespace sornel
