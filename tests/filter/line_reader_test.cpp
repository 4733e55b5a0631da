#include "filter/line_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expected_output.h"
#include "failure/failure_report.h"
#include "filter/listing_in_fake.h"
#include "filter/reference_reader.h"
#include "platform/fake_platform.h"

namespace sornel {
namespace {

// Every line the reader returns for the file, each with its closing CR.
std::vector<std::string> ReadAllLines(FakePlatform& platform, const std::string& data) {
  ListingInput input;
  StartListingInFake(platform, data, &input);
  std::vector<std::string> lines;
  ListingLine line;
  while (ReadListingLine(&input, &line) == ReadResult::kLineRead) {
    EXPECT_EQ(line.bytes[line.count - 1], '\r');
    lines.emplace_back(line.bytes, line.count);
  }
  return lines;
}

struct ReaderCase {
  const char* name;
  std::string data;
  std::vector<std::string> lines;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(char byte, std::size_t count) { return std::string(count, byte); }

const ReaderCase kReaderCases[] = {
    {"CrLfPairs", "AB\r\nCD\r\n", {"AB\r", "CD\r"}},
    {"LoneLfJoinsLine", "AB\nCD\r", {"ABCD\r"}},
    {"SecondLfStays", "AB\r\n\nCD\r", {"AB\r", "\nCD\r"}},
    {"LfRunsAlternate", "\n\n\n\nX\r", {"\n\nX\r"}},
    {"LoneCrs", "\r\r", {"\r", "\r"}},
    {"LfOnlyFileGivesNothing", "AB\nCD\n", {}},
    {"EmptyFile", "", {}},
    {"LastLineWithoutCrLost", "AB\r\nCD", {"AB\r"}},
    {"EndOfTextEndsInput",
     "AB\r\nC\x1a"
     "D\r\nEF\r\n",
     {"AB\r"}},
    {"EndOfTextAfterLf",
     "AB\r\n\x1a"
     "CD\r",
     {"AB\r"}},
    {"AnyByteValueKept", std::string("\0\xff\f\t\r", 5), {std::string("\0\xff\f\t\r", 5)}},
    {"Exactly132", Repeat('x', 132) + "\r\nY\r", {Repeat('x', 132) + "\r", "Y\r"}},
    {"Of133CutTo132", Repeat('x', 133) + "\r\nY\r", {Repeat('x', 132) + "\r", "Y\r"}},
    {"LongLineSkipsLfAndEndsAtCr",
     Repeat('x', 140) + "\n\nz\r\nY\r",
     {Repeat('x', 132) + "\r", "Y\r"}},
    {"Exactly132AfterALine",
     "A\r\n" + Repeat('x', 132) + "\r\nY\r",
     {"A\r", Repeat('x', 132) + "\r", "Y\r"}},
    {"Of133AfterALine",
     "A\r\n" + Repeat('x', 133) + "\r\nY\r",
     {"A\r", Repeat('x', 132) + "\r", "Y\r"}},
    {"LongLineWith133rdCr", Repeat('x', 132) + "\r", {Repeat('x', 132) + "\r"}},
    {"LongLineEndedByEndOfText", "A\r" + Repeat('x', 200) + "\x1a\r", {"A\r"}},
    {"LongLineWithoutCrLost", "A\r" + Repeat('x', 3000), {"A\r"}},
};

class ReadLines : public testing::TestWithParam<std::tuple<ReaderCase, std::size_t>> {};

TEST_P(ReadLines, AtAnyReadSize) {
  const auto& [reader_case, max_read] = GetParam();
  FakePlatform platform;
  platform.max_read = max_read;
  EXPECT_EQ(ReadAllLines(platform, reader_case.data), reader_case.lines);
  EXPECT_EQ(ReadLinesByteByByte(reader_case.data), reader_case.lines);
}

INSTANTIATE_TEST_SUITE_P(, ReadLines,
                         testing::Combine(testing::ValuesIn(kReaderCases),
                                          testing::Values(1024, 1, 7)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_reads" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Lines and long-line skips that straddle the 1024-byte block boundary.
TEST(ReaderBlocks, BoundaryPositionsMatchByteByByteRules) {
  for (std::size_t offset = 1015; offset <= 1030; ++offset) {
    for (const std::string& tail : {std::string("\r\nAB\r\n"), std::string("\n\nAB\r"),
                                    std::string("\x1a"
                                                "AB\r"),
                                    Repeat('y', 140) + "\r\nAB\r"}) {
      std::string data = Repeat('a', 100) + "\r\n";
      while (data.size() < offset) data += data.size() % 50 == 0 ? "\r\n" : "b";
      data += tail;
      FakePlatform platform;
      EXPECT_EQ(ReadAllLines(platform, data), ReadLinesByteByByte(data)) << "offset " << offset;
    }
  }
}

// Random bytes weighted toward the ones the reader decides on.
TEST(ReaderBlocks, RandomInputsMatchByteByByteRules) {
  std::mt19937 random(20261222);
  const char kAlphabet[] = {'\r', '\n', '\x1a', 'a', 'b', ' ', '\f', '\0', '\x1d'};
  for (int round = 0; round < 300; ++round) {
    std::string data;
    std::size_t size = random() % 4000;
    bool rare_end = random() % 4 != 0;
    while (data.size() < size) {
      char byte = kAlphabet[random() % sizeof kAlphabet];
      if (byte == '\x1a' && rare_end) byte = 'c';
      if (random() % 3 == 0) byte = 'x';
      data.append(random() % 40 == 0 ? 150 : 1, byte);
    }
    FakePlatform platform;
    platform.max_read = 1 + random() % 1100;
    ASSERT_EQ(ReadAllLines(platform, data), ReadLinesByteByByte(data)) << "round " << round;
  }
}

// However the lines fall, the listing is read in whole blocks, each once,
// and then once more to find the end.
TEST(ReaderBlocks, AsksForFullBlocksAndOneReadPerBlock) {
  for (std::size_t size : {0, 1, 1023, 1024, 1025, 10 * 1024, 100000}) {
    std::string data;
    while (data.size() < size) data += "0000   3007           00012         movlw   7\r\n";
    data.resize(size);
    FakePlatform platform;
    ReadAllLines(platform, data);
    EXPECT_EQ(platform.read_sizes, std::vector<std::size_t>((size + 1023) / 1024 + 1, 1024))
        << size << " bytes";
  }
}

// Lines whose CR ends a 64-byte word of the block and whose LF begins the
// next: each line after such an LF is still taken where it lies, not by
// the byte rules (same lines either way, but every one the slow way).
TEST(ReaderBlocks, AnLfFirstInItsWordLeavesTheNextLineInTheBlock) {
  const std::string line(62, 'b');
  std::string data = std::string(63, 'a') + "\r\n";
  for (int i = 0; i < 14; ++i) data += line + "\r\n";
  FakePlatform platform;
  ListingInput input;
  StartListingInFake(platform, data, &input);
  ListingLine taken;
  ASSERT_EQ(ReadListingLine(&input, &taken), ReadResult::kLineRead);
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(TakeLineInBlock(&input.cursor, &taken)) << "line " << i + 2;
    ASSERT_EQ(std::string(taken.bytes, taken.count), line + "\r") << "line " << i + 2;
  }
}

// The scans of this build that disagree with the byte rule on a word,
// by name; empty when every one finds exactly the CR, LF, 0x1A and 0x1D
// bytes.
std::string ScansThatMiss(const char* word) {
  std::uint64_t expected = 0;
  for (int i = 0; i < 64; ++i) {
    if (std::strchr("\r\n\x1a\x1d", word[i]) != nullptr && word[i] != '\0') {
      expected |= std::uint64_t{1} << i;
    }
  }
  std::string missed;
  for (std::size_t i = 0; i < line_reader_internal::kScanCount; ++i) {
    const line_reader_internal::Scan& scan = line_reader_internal::kScans[i];
    if (scan.runs_here() && scan.decision_word(word) != expected)
      missed += std::string(" ") + scan.name;
  }
  return missed;
}

// Every scan this build has, whichever of them the processor runs, finds
// the bytes the rule names and no other: every byte value at every place
// of a word, alone among plain bytes and filling the word, on aligned and
// unaligned words; then words of random bytes.
TEST(DecisionWords, EveryScanFindsTheBytesTheRuleNames) {
  char bytes[64 + 31];
  for (int shift : {0, 1, 31}) {
    char* const word = bytes + shift;
    for (int value = 0; value < 256; ++value) {
      for (int at = 0; at < 64; ++at) {
        std::memset(word, 'a', 64);
        word[at] = static_cast<char>(value);
        ASSERT_EQ(ScansThatMiss(word), "") << "byte " << value << " at " << at;
      }
      std::memset(word, value, 64);
      ASSERT_EQ(ScansThatMiss(word), "") << "a word of byte " << value;
    }
  }
  std::mt19937 random(1222);
  for (int round = 0; round < 3000; ++round) {
    char* const word = bytes + random() % 32;
    for (int i = 0; i < 64; ++i)
      word[i] = static_cast<char>(random() % 4 == 0 ? "\r\n\x1a\x1d"[random() % 4] : random());
    ASSERT_EQ(ScansThatMiss(word), "") << "round " << round;
  }
}

TEST(ReaderFailure, RefusedReadStopsTheRunWithTheReport) {
  FakePlatform platform;
  platform.FailAt(FileOp::kRead, 2);
  SetFatal(true);
  try {
    ReadAllLines(platform, Repeat('a', 2000) + "\r");
    FAIL() << "the refused read did not stop the run";
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, kExitIoFailure);
  }
  EXPECT_EQ(platform.console, expected::kReport);
}

}  // namespace
}  // namespace sornel
