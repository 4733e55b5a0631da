#include "filter/junk_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "failure/failure_report.h"
#include "filter/listing_in_fake.h"
#include "filter/reference_reader.h"
#include "platform/fake_platform.h"

namespace sornel {
namespace {

// The output of the listing filtered into OUT.FIX on the stand-in, with
// the scan and the build of the filter that the scan goes with.
std::string FilterWith(FakePlatform& platform, const std::string& listing,
                       const line_reader_internal::Scan& scan) {
  ListingInput input;
  StartListingInFake(platform, listing, &input);
  input.index_words = scan.index_words;
  input.bit_instructions = scan.bit_instructions;
  FilterListing(platform, &input, "OUT.FIX");
  return platform.files.at("OUT.FIX");
}

// Filters the listing with the scan this processor is given, on the
// stand-in, and returns the output; with every other scan it runs, each on
// a copy of the stand-in as it was, the output is the same.
std::string Filter(FakePlatform& platform, const std::string& listing) {
  const FakePlatform before = platform;
  const line_reader_internal::Scan& chosen = line_reader_internal::ChosenScan();
  const std::string output = FilterWith(platform, listing, chosen);
  for (std::size_t i = 0; i < line_reader_internal::kScanCount; ++i) {
    const line_reader_internal::Scan& scan = line_reader_internal::kScans[i];
    if (&scan == &chosen || !scan.runs_here()) continue;
    FakePlatform other = before;
    EXPECT_EQ(FilterWith(other, listing, scan), output) << "with the " << scan.name << " scan";
  }
  return output;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kSpaces24(24, ' ');
const std::string kPageHeader = "\fMPASM 02.50 Released   PROG.ASM   1-3-1999  10:00:00   PAGE  2";
const std::string kColumns = "LOC  OBJECT CODE     LINE SOURCE TEXT";

// Lines of every length a line holds, each filled with its own letter: a
// line written short of its whole length shows what lay in the block before.
std::string LinesOfEveryLength() {
  std::vector<std::string> lines;
  for (std::size_t length = 0; length < kLineCapacity; ++length) {
    lines.emplace_back(length, static_cast<char>('a' + length % 26));
  }
  return Lines(lines);
}

// Lines of 133 to 260 bytes, each cut to its first 132 in the output: their
// CRs lie two, three and four 64-byte words on from where they start.
std::string LongLinesOfEveryLength(std::size_t kept) {
  std::vector<std::string> lines;
  for (std::size_t length = kLineCapacity; length <= 260; ++length) {
    lines.emplace_back(std::min(length, kept), static_cast<char>('a' + length % 26));
  }
  return Lines(lines);
}

struct FilterCase {
  const char* name;
  std::string listing;
  std::string output;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

const FilterCase kFilterCases[] = {
    {"EmptyListing", "", ""},
    {"NoJunkCopiedByteForByte", Lines({"0000  3007   00012  movlw 7", "", "\t\x7f\xff end"}),
     Lines({"0000  3007   00012  movlw 7", "", "\t\x7f\xff end"})},
    {"LastLineWithoutCrDropped", Lines({"A"}) + "B", Lines({"A"})},
    {"LoneCrBecomesCrLf", "A\rB\r", Lines({"A", "B"})},
    {"PageHeaderBlockOfSix",
     Lines({"before", kPageHeader, "", "", kColumns, "  VALUE", "", "after"}),
     Lines({"before", "after"})},
    {"FirstHeaderWithoutFormFeedKept",
     Lines({"MPASM 02.50", "", "", kColumns, "  VALUE", "", "first"}),
     Lines({"MPASM 02.50", "", "", "first"})},
    {"LowerCaseMpasmKept", Lines({"\fmpasm", "a", "b"}), Lines({"\fmpasm", "a", "b"})},
    {"ColumnsAloneDropped", Lines({"a", kColumns, "b"}), Lines({"a", "b"})},
    {"SecondColumnsLineWritten", Lines({kColumns, kColumns, "b"}), Lines({kColumns, "b"})},
    {"ValueDropsNextLineToo", Lines({"a", "  VALUE", "gone", "b"}), Lines({"a", "b"})},
    {"ExactValueMatches", Lines({"  VALUE", "gone", "b"}), Lines({"b"})},
    {"ShortValueKept", Lines({"  VALU", "b"}), Lines({"  VALU", "b"})},
    {"HeaderReadByValueIsWritten", Lines({"  VALUE", "x", kPageHeader, "a"}),
     Lines({kPageHeader, "a"})},
    {"MacroLinesDropped",
     Lines({kSpaces24 + "M", kSpaces24 + "M    nop", std::string(23, ' ') + "M",
            std::string(25, ' ') + "M", kSpaces24 + "m"}),
     Lines({std::string(23, ' ') + "M", std::string(25, ' ') + "M", kSpaces24 + "m"})},
    {"MacroLineAfterHeaderBlockDropped",
     Lines({kPageHeader, "", "", kColumns, "  VALUE", "", kSpaces24 + "M", "kept"}),
     Lines({"kept"})},
    {"HeaderNearEndStopsCleanly", Lines({"a", "b", kPageHeader, "x", "y"}), Lines({"a", "b"})},
    {"ValueAsLastLine", Lines({"a", "  VALUE"}), Lines({"a"})},
    {"PrefixesDifferingInTheLastByteKept",
     Lines({"\fMPASm", "LOC  OBJECT CODe", "  VALUe", kSpaces24 + "N", "end"}),
     Lines({"\fMPASm", "LOC  OBJECT CODe", "  VALUe", kSpaces24 + "N", "end"})},
    {"PrefixesCutByOneByteKept", Lines({"\fMPAS", "LOC  OBJECT COD", kSpaces24, "end"}),
     Lines({"\fMPAS", "LOC  OBJECT COD", kSpaces24, "end"})},
    {"LongLinesCutTo132", Lines({std::string(200, 'z')}), Lines({std::string(132, 'z')})},
    {"ByteThatTheScanLooksAtKept",
     Lines({"a\x1d"
            "b",
            "\x1d", std::string(140, '\x1d')}),
     Lines({"a\x1d"
            "b",
            "\x1d", std::string(132, '\x1d')})},
    {"LinesOfEveryLengthKeptWhole", LinesOfEveryLength(), LinesOfEveryLength()},
    {"LongLinesOfEveryLengthCut", LongLinesOfEveryLength(260), LongLinesOfEveryLength(132)},
};

class KeptLines : public testing::TestWithParam<FilterCase> {};

TEST_P(KeptLines, ByTheFourRules) {
  FakePlatform platform;
  EXPECT_EQ(Filter(platform, GetParam().listing), GetParam().output);
  EXPECT_EQ(platform.Calls(FileOp::kClose), 1);
}

INSTANTIATE_TEST_SUITE_P(, KeptLines, testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineBeginsWith, ComparesContentOnlyNeverTheClosingCr) {
  ListingLine line = {"ABC\r", 4};
  EXPECT_TRUE(LineBeginsWith(line, "ABC", 3));
  EXPECT_TRUE(LineBeginsWith(line, "AB", 2));
  EXPECT_FALSE(LineBeginsWith(line, "ABC\r", 4));
  EXPECT_FALSE(LineBeginsWith(line, "abc", 3));
  ListingLine empty = {"\r", 1};
  EXPECT_FALSE(LineBeginsWith(empty, "\r", 1));
  EXPECT_TRUE(LineBeginsWith(empty, "", 0));
}

// The output goes out in whole 1024-byte blocks and a last, shorter one;
// a buffer with nothing in it at the end is not written.
TEST(FilterBlocks, WritesFullBlocksAndOnlyANonEmptyRest) {
  struct {
    std::size_t line_count;
    std::vector<std::size_t> writes;
  } cases[] = {{0, {}}, {1, {8}}, {128, {1024}}, {129, {1024, 8}}, {256, {1024, 1024}}};
  for (const auto& c : cases) {
    FakePlatform platform;
    std::string listing;
    for (std::size_t i = 0; i < c.line_count; ++i)
      listing += "line-" + std::string(1, 'a' + i % 26) + "\r\n";
    EXPECT_EQ(Filter(platform, listing), listing);
    EXPECT_EQ(platform.write_sizes, c.writes) << c.line_count << " lines";
    EXPECT_EQ(platform.Calls(FileOp::kClose), 1);
  }
}

// CR LF lines of 'f' that fill exactly size bytes, size at least 2.
std::string LinesFilling(std::size_t size) {
  std::string lines;
  while (lines.size() < size) {
    std::size_t left = size - lines.size();
    lines += std::string(left > 104 ? 100 : left - 2, 'f') + "\r\n";
  }
  return lines;
}

// Listings whose lines fall on the edges of the 1024-byte blocks that the
// listing is read in and the output written in, through the filter and
// through the rules applied line by line, for whole and for short reads.
TEST(FilterBlocks, LinesAcrossBlockEdgesAsTheRulesSay) {
  const std::string z132(132, 'z');
  const struct {
    const char* name;
    std::string listing;
  } cases[] = {
      // The LF and 132 bytes the block's end cuts, carried in front of the next.
      {"cut line of an LF and 132 bytes", LinesFilling(892) + z132 + "\r\nnext\r\n"},
      {"cut line of 132 bytes after a lone CR", LinesFilling(891) + "\r" + z132 + "\r\nnext\r\n"},
      {"cut line of 150 bytes, 100 before the block's end",
       LinesFilling(924) + std::string(150, 'z') + "\r\nnext\r\n"},
      // Its LF belongs at output offset 1156, past the first block written.
      {"kept 132-byte line at output offset 1023", LinesFilling(1023) + z132 + "\r\nend\r\n"},
      {"CR last in a block, its LF first in the next", LinesFilling(1022) + "x\r\nnext\r\n"},
      {"a block of nothing but CR", std::string(1024, '\r') + "last\r\n"},
      {"a block with no CR, LF or 0x1A", std::string(2100, 'n') + "\r\nafter\r\n"},
      {"page header whose skipped lines cross the block's end",
       LinesFilling(990) + kPageHeader + "\r\nh1\r\nh2\r\nkept\r\n"},
      {"value line last in a block", LinesFilling(1015) + "  VALUE\r\ngone\r\nkept\r\n"},
      {"macro lines around a block's end",
       LinesFilling(1000) + kSpaces24 + "M x\r\n" + kSpaces24 + "M\r\nkept\r\n"},
  };
  for (const auto& c : cases) {
    const std::string expected = FilterLineByLine(ReadLinesByteByByte(c.listing));
    for (std::size_t max_read : {1024, 7}) {
      FakePlatform platform;
      platform.max_read = max_read;
      EXPECT_EQ(Filter(platform, c.listing), expected) << c.name << ", reads of " << max_read;
    }
  }
}

// Kept lines whose last CR LF ends a block, and with it a block of the
// output, at each block of the reader's bytes: at one of them the next
// block no longer fits behind, and the LF the reader holds to drop goes
// back to their start though the output has written it.
TEST(FilterBlocks, ACrLfEndingABlockOfEachAsTheReadersBytesGoBackToTheirStart) {
  for (std::size_t blocks = 1; blocks <= kWindowSize / kBlockSize + 1; ++blocks) {
    for (const char* next : {"next\r\n", "\nnext\r\n"}) {
      const std::string listing = LinesFilling(blocks * kBlockSize) + next + kColumns + "\r\n";
      FakePlatform platform;
      EXPECT_EQ(Filter(platform, listing), FilterLineByLine(ReadLinesByteByByte(listing)))
          << blocks << " blocks, then " << testing::PrintToString(next);
    }
  }
}

// Short space-led lines, whose rule test looks at their 25th byte, up to
// the end of blocks read at every place near the end of the reader's bytes
// (a long line cut by 1 to 40 bytes sets the output's blocks against the
// listing's): the test may look past a block's end, never past those bytes.
TEST(FilterBlocks, ShortSpaceLedLinesAtTheEndOfTheReadersBytesAsTheRulesSay) {
  for (std::size_t cut = 1; cut <= 40; ++cut) {
    std::string listing = std::string(kLineCapacity - 1 + cut, 'c') + "\r\n";
    while (listing.size() < 3 * kWindowSize) listing += " ab\r\n";
    FakePlatform platform;
    EXPECT_EQ(Filter(platform, listing), FilterLineByLine(ReadLinesByteByByte(listing)))
        << "a line cut by " << cut;
  }
}

// CR, LF and 0x1A at the edges of 64-byte words and of the block, each
// ending or joining a line there, or ending the listing.
TEST(FilterBlocks, DecisionBytesAtWordEdgesAsTheRulesSay) {
  for (std::size_t at : {62, 63, 64, 65, 127, 128, 191, 192, 1022, 1023, 1024, 1087, 1088}) {
    for (std::size_t plain : {0, 1, 5}) {
      for (const char* tail : {"\r\n", "\r", "\n", "\n\n", "\x1a", "\r\x1a"}) {
        const std::string listing = LinesFilling(at - plain) + std::string(plain, 'q') + tail +
                                    "after\r\n" + kColumns + "\r\n";
        FakePlatform platform;
        EXPECT_EQ(Filter(platform, listing), FilterLineByLine(ReadLinesByteByByte(listing)))
            << "at " << at << ", " << plain << " plain bytes before";
      }
    }
  }
}

// A kept line of each length around the cap (one 64-byte word, two, and
// 131 to 134 bytes) after kept lines that the walk passes: lying in the
// block at several places in a word, and at every place around the
// block's end, so that the end cuts it before its CR, between its CR and
// LF, or just after them, and the line is carried in front of the next
// block. A line of more than 132 bytes is cut, wherever it lies.
TEST(FilterBlocks, LinesAroundTheCapAroundTheBlocksEndAsTheRulesSay) {
  for (std::size_t length : {63, 64, 65, 127, 128, 129, 131, 132, 133, 134}) {
    std::vector<std::size_t> starts = {256, 257, 290, 315, 319};
    for (std::size_t start = kBlockSize - length - 3; start < kBlockSize; ++start) {
      starts.push_back(start);
    }
    for (std::size_t start : starts) {
      const std::string listing = LinesFilling(start) + std::string(length, 'c') + "\r\nnext\r\n" +
                                  kColumns + "\r\nlast\r\n";
      const std::string expected = FilterLineByLine(ReadLinesByteByByte(listing));
      for (std::size_t max_read : {1024, 1000}) {
        FakePlatform platform;
        platform.max_read = max_read;
        ASSERT_EQ(Filter(platform, listing), expected)
            << "a line of " << length << " bytes from " << start << ", reads of " << max_read;
      }
    }
  }
}

// Space-led lines shorter and longer than the prefixes of rules 3 and 4,
// whose bytes at those prefixes' last places (6 and 24) are the next line's
// or lie past the block's end, in the room after it.
TEST(FilterBlocks, SpaceLedLinesAroundThePrefixLengthsAsTheRulesSay) {
  for (std::size_t length : {0, 2, 6, 7, 8, 22, 23, 24, 25, 26}) {
    for (const char* last : {"", "E", "M"}) {
      const std::string line = std::string(length, ' ') + last;
      for (std::size_t end_at : {0, 1, 2, 3, 20, 25}) {
        // The line's CR LF are end_at bytes before the block's end, then a
        // line with E at 6 and M at 24 of the bytes after the short line.
        const std::string listing = LinesFilling(1024 - end_at - line.size() - 2) + line +
                                    "\r\nabEdefghijklmnopqrstuvMwxyz\r\n" + line + "\r\nend\r\n";
        for (std::size_t max_read : {1024, 1000}) {
          FakePlatform platform;
          platform.max_read = max_read;
          EXPECT_EQ(Filter(platform, listing), FilterLineByLine(ReadLinesByteByByte(listing)))
              << length << " spaces and '" << last << "', CR LF " << end_at
              << " bytes before the block's end, reads of " << max_read;
        }
      }
    }
  }
}

// Listings made of the lines the rules and the reader decide on, at
// random, through the filter and through the rules line by line; every
// other one long enough that the reader's bytes go back to their start
// many times.
TEST(FilterBlocks, RandomListingsAsTheRulesSay) {
  std::mt19937 random(20261226);
  const std::string kLines[] = {kPageHeader, kColumns,  "  VALUE",   kSpaces24 + "M",
                                kSpaces24,   "  VALUX", "0000 3007", "",
                                "L",         "\f",      "\fMPASM",   std::string(140, 'y'),
                                "a\x1d"};
  const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\r", "\n", "\r\n\n"};
  for (int round = 0; round < 200; ++round) {
    std::string listing;
    const std::size_t size = random() % (round % 2 == 0 ? 5000 : 60000);
    while (listing.size() < size) {
      std::string line = kLines[random() % std::size(kLines)];
      if (random() % 4 == 0) line = std::string(random() % 30, ' ') + line;
      listing += line + kEnds[random() % std::size(kEnds)];
    }
    if (random() % 8 == 0) listing += "\x1a";
    FakePlatform platform;
    platform.max_read = random() % 2 == 0 ? 1024 : 1 + random() % 1100;
    ASSERT_EQ(Filter(platform, listing), FilterLineByLine(ReadLinesByteByByte(listing)))
        << "round " << round << ", reads of " << platform.max_read;
  }
}

// A block that the last line filled goes out at once: a read refused after
// it leaves the whole block written to a device at the output name.
TEST(FilterBlocks, AFullBlockIsWrittenBeforeTheNextRead) {
  FakePlatform platform;
  platform.devices.insert("OUT.FIX");
  std::string lines;
  for (int i = 0; i < 128; ++i) lines += "line-a\r";  // 8 bytes each in the output
  platform.FailAt(FileOp::kRead, 2);
  SetFatal(true);
  EXPECT_THROW(Filter(platform, lines + std::string(2000, 'x')), ProcessEnded);
  EXPECT_EQ(platform.write_sizes, std::vector<std::size_t>{1024});
  std::string output;
  for (int i = 0; i < 128; ++i) output += "line-a\r\n";
  EXPECT_EQ(platform.files.at("OUT.FIX"), output);
}

}  // namespace
}  // namespace sornel
