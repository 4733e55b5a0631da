#include "filter/junk_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "failure/failure_report.h"

namespace sornel {
namespace {

void PutBytes(ListingOutput* output, const char* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t part = std::min(count, kBlockSize - output->used);
    std::memcpy(output->block + output->used, bytes, part);
    output->used += part;
    bytes += part;
    count -= part;
    if (output->used == kBlockSize) {
      WriteBlock(*output->platform, output->file, output->block, kBlockSize);
      output->used = 0;
    }
  }
}

void CloseListingOutput(ListingOutput* output) {
  if (output->used > 0) WriteBlock(*output->platform, output->file, output->block, output->used);
  CloseOutputFile(*output->platform, output->file);
}

enum class Verdict { kWrite, kDrop, kInputEnded };

// Tests the line just read against the table, reading past the lines that
// matching rules consume; the line that is current at the end is judged.
Verdict JudgeLine(ListingInput* input, ListingLine* line) {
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
  // Most lines differ from every prefix in their first byte.
  if (line.bytes[0] != prefix[0] || line.count - 1 < length) return false;
  const char* bytes = line.bytes;
  for (; length >= 8; length -= 8, bytes += 8, prefix += 8) {
    std::uint64_t have;
    std::uint64_t want;
    std::memcpy(&have, bytes, 8);
    std::memcpy(&want, prefix, 8);
    if (have != want) return false;
  }
  for (; length > 0; --length) {
    if (*bytes++ != *prefix++) return false;
  }
  return true;
}

void WriteListingLine(ListingOutput* output, const ListingLine& line) {
  // The line's bytes end with its CR already: its LF goes behind them.
  std::size_t size = line.count + 1;
  if (output->used + size < kBlockSize) {
    std::memcpy(output->block + output->used, line.bytes, line.count);
    output->block[output->used + line.count] = '\n';
    output->used += size;
    return;
  }
  PutBytes(output, line.bytes, line.count);
  PutBytes(output, "\n", 1);
}

bool FilterListing(Platform& platform, ListingInput* input, const char* output_name) {
  ListingOutput output;
  output.platform = &platform;
  output.file = CreateOutputFile(platform, output_name, input->file);
  output.used = 0;
  ListingLine line;
  ReadResult read = ReadListingLine(input, &line);
  const bool held_no_line = read == ReadResult::InputEnded && input->ended_after_text;
  while (read == ReadResult::LineRead) {
    Verdict verdict = JudgeLine(input, &line);
    if (verdict == Verdict::kInputEnded) break;
    if (verdict == Verdict::kWrite) WriteListingLine(&output, line);
    read = ReadListingLine(input, &line);
  }
  CloseListingOutput(&output);
  return !held_no_line;
}

}  // namespace sornel
