#include "run/program_run.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_output.h"
#include "failure/failure_report.h"
#include "platform/exit_status.h"
#include "platform/fake_platform.h"
#include "run/run_cleaner.h"

namespace sornel {
namespace {

using expected::kBanner;
using expected::kListingNotFound;
using expected::kNoLineEnds;
using expected::kNoListingNamed;
using expected::kReport;
using expected::kWouldOverwrite;

std::string Word(const std::string& tail) {
  std::uint16_t scan_position = 0;
  return TakeCommandWord(CopyCommandTail(tail.c_str()), &scan_position).bytes;
}

constexpr char kPosix[] = "/";
constexpr char kWindows[] = "/\\:";

std::string OutputName(const std::string& word, const char* separators) {
  FileName name = {};
  word.copy(name.bytes, kNameCapacity - 1);
  return MakeOutputName(name, separators).bytes;
}

std::string InputName(const std::string& word, const char* separators) {
  FileName name = {};
  word.copy(name.bytes, kNameCapacity - 1);
  return AddDefaultExtension(name, separators).bytes;
}

struct NameCase {
  std::string tail;
  std::string input;
  std::string output;
  const char* separators = kPosix;
};

TEST(NameRules, FromCommandTail) {
  const std::string b35(35, 'b'), b36(36, 'b'), b37(37, 'b'), b38(38, 'b'), b39(39, 'b');
  const NameCase cases[] = {
      {"TEST", "TEST.LST", "TEST.FIX"},
      {"test.lst", "test.lst", "test.FIX"},
      {"a.b.c", "a.b.c", "a.FIX"},
      {"..\\SRC\\PROG", "..\\SRC\\PROG", ".FIX"},
      {" FIRST SECOND", "FIRST.LST", "FIRST.FIX"},
      {"   PROG\rJUNK", "PROG.LST", "PROG.FIX"},
      {"\tTAB", "\tTAB.LST", "\tTAB.FIX"},
      {b35, b35 + ".LST", b35 + ".FIX"},
      {b36, b36 + ".LS", b36 + ".FI"},
      {b37, b37 + ".L", b37 + ".F"},
      {b38, b38 + ".", b38 + "."},
      {b39, b39, b39},
      {std::string(45, 'b'), b39, b39},
      {b36 + ".x", b36 + ".x", b36 + ".FI"},
      {"PROG.FIX", "PROG.FIX", "PROG.FIX"},
      {".LST", ".LST", ".FIX"},
      {"PROG.", "PROG.", "PROG.FIX"},
      // A "." counts only in the file's own name, after the last separator.
      {"Blink.X/SRC/PROG", "Blink.X/SRC/PROG.LST", "Blink.X/SRC/PROG.FIX"},
      {"Blink.X/SRC/PROG.LST", "Blink.X/SRC/PROG.LST", "Blink.X/SRC/PROG.FIX"},
      {"./PROG.LST", "./PROG.LST", "./PROG.FIX"},
      {"../SRC/PROG", "../SRC/PROG.LST", "../SRC/PROG.FIX"},
      {"a.b/c.d/e", "a.b/c.d/e.LST", "a.b/c.d/e.FIX"},
      {"dir.x/", "dir.x/.LST", "dir.x/.FIX"},
      {"..\\SRC\\PROG", "..\\SRC\\PROG.LST", "..\\SRC\\PROG.FIX", kWindows},
      {"C:PROG", "C:PROG.LST", "C:PROG.FIX", kWindows},
      {"C:\\Blink.X\\p.lst", "C:\\Blink.X\\p.lst", "C:\\Blink.X\\p.FIX", kWindows},
      {"D:.\\PROG", "D:.\\PROG.LST", "D:.\\PROG.FIX", kWindows},
      {"TEST", "TEST.LST", "TEST.FIX", kWindows},
      {"a.b.c", "a.b.c", "a.FIX", kWindows},
      // The cut still counts the whole word, folder part and all.
      {"dir.x/" + b35, "dir.x/" + b35.substr(0, 33), "dir.x/" + b35.substr(0, 33)},
      {"d.x/" + b35.substr(0, 31), "d.x/" + b35.substr(0, 31) + ".LST",
       "d.x/" + b35.substr(0, 31) + ".FIX"},
  };
  for (const NameCase& c : cases) {
    std::string word = Word(c.tail);
    EXPECT_EQ(InputName(word, c.separators), c.input) << c.tail;
    EXPECT_EQ(OutputName(word, c.separators), c.output) << c.tail;
  }
}

TEST(NameRules, CommandWordLooksAtTheFirst78BytesOnly) {
  const std::string spaces77(77, ' ');
  EXPECT_EQ(Word(""), "");
  EXPECT_EQ(Word("     "), "");
  EXPECT_EQ(Word(spaces77 + "X"), "X");
  EXPECT_EQ(Word(spaces77 + " X"), "");
  EXPECT_EQ(Word(std::string(70, ' ') + "ABCDEFGHIJ"), "ABCDEFGH");
}

TEST(NameRules, ScanPositionStopsPastTheWord) {
  std::uint16_t scan_position = 0;
  CommandTailCopy tail = CopyCommandTail("  ONE TWO");
  EXPECT_STREQ(TakeCommandWord(tail, &scan_position).bytes, "ONE");
  EXPECT_EQ(scan_position, 6);
  EXPECT_STREQ(TakeCommandWord(tail, &scan_position).bytes, "TWO");
}

TEST(Run, CleansTheListingQuietlyAfterTheBanner) {
  FakePlatform platform;
  platform.files["PROG.LST"] = "keep\r\nLOC  OBJECT CODE\r\nalso\r\n";
  EXPECT_EQ(RunCleaner(platform, "PROG extra words"), kExitCleaned);
  EXPECT_EQ(platform.console, kBanner);
  EXPECT_EQ(platform.files.at("PROG.FIX"), "keep\r\nalso\r\n");
  EXPECT_EQ(platform.files.at("PROG.LST"), "keep\r\nLOC  OBJECT CODE\r\nalso\r\n");
}

TEST(Run, EarlyEndsCreateNothing) {
  struct {
    const char* tail;
    std::string message;
    int status;
  } cases[] = {
      {"", kNoListingNamed, kExitNoListingNamed},
      {"    ", kNoListingNamed, kExitNoListingNamed},
      {"MISSING", kListingNotFound, kExitListingNotFound},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    EXPECT_EQ(RunCleaner(platform, c.tail), c.status) << c.tail;
    EXPECT_EQ(platform.console, kBanner + c.message);
    EXPECT_EQ(platform.Calls(FileOp::kCreate), 0);
  }
}

TEST(Run, ACaughtOpenLeavesNoFailurePending) {
  FakePlatform platform;
  platform.files["PROG.LST"] = "a\r\n";
  platform.FailAt(FileOp::kOpen, 1);
  EXPECT_EQ(RunCleaner(platform, "PROG"), kExitListingNotFound);
  FakePlatform next;
  next.files["PROG.LST"] = "a\r\n";
  EXPECT_EQ(RunCleaner(next, "PROG"), kExitCleaned);
  EXPECT_EQ(next.console, kBanner);
}

TEST(Run, RefusesAnOutputThatIsTheListing) {
  const std::string b39(39, 'b');
  struct {
    std::string tail;
    std::string listing;
    std::string other_path;  // another name of the listing's file
    bool only_later;         // a name made a link to the listing once it is open
    bool device;             // the listing is a pipe or a terminal
  } cases[] = {
      {"PROG.FIX", "PROG.FIX", "", false, false},
      {b39 + "bbbbbb", b39, "", false, false},
      {"prog.fix", "prog.fix", "prog.FIX", false, false},  // a file system blind to case
      {"LINK.LST", "LINK.LST", "LINK.FIX", false, false},  // a link to the listing
      {"RACE", "RACE.LST", "RACE.FIX", true, false},
      {"FIFO", "FIFO.LST", "FIFO.FIX", false, true},
      {"FIFO", "FIFO.LST", "FIFO.FIX", true, true},  // refused on the pipe opened
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.files[c.listing] = "listing\r\n";
    if (c.device) platform.devices.insert(c.listing);
    if (!c.other_path.empty()) {
      (c.only_later ? platform.aliases_later : platform.aliases)[c.other_path] = c.listing;
    }
    EXPECT_EQ(RunCleaner(platform, c.tail.c_str()), kExitWouldOverwrite) << c.tail;
    EXPECT_EQ(platform.console, kBanner + kWouldOverwrite);
    EXPECT_EQ(platform.files.size(), 1u) << c.tail << ": a file was left";
    EXPECT_EQ(platform.files.at(c.listing), "listing\r\n");
    // Refused before a byte is read, unless a new file's name changed only later.
    EXPECT_EQ(platform.read_sizes.empty(), !c.only_later || c.device) << c.tail;
  }
}

// A device at the output name is written as it is, and a link to another
// file is replaced by the new file, its target untouched.
TEST(Run, WritesADeviceAsItIsAndReplacesALink) {
  FakePlatform platform;
  platform.files["PROG.LST"] = "keep\r\n";
  platform.files["OTHER"] = "other\r\n";
  platform.files["NUL"] = "";
  platform.devices.insert("NUL");
  platform.aliases["PROG.FIX"] = "OTHER";
  platform.aliases["DEV.FIX"] = "NUL";
  platform.files["DEV.LST"] = "to the device\r\n";
  EXPECT_EQ(RunCleaner(platform, "PROG"), kExitCleaned);
  EXPECT_EQ(platform.files.at("PROG.FIX"), "keep\r\n");
  EXPECT_EQ(platform.files.at("OTHER"), "other\r\n");
  EXPECT_EQ(RunCleaner(platform, "DEV"), kExitCleaned);
  EXPECT_EQ(platform.files.at("NUL"), "to the device\r\n");
  EXPECT_EQ(platform.files.count("DEV.FIX"), 0u);
  EXPECT_EQ(platform.Calls(FileOp::kCreate), 1) << "a new file for the device";
}

// A listing that holds bytes but not one CR gives no line at all: the empty
// output stays, and the run says why it is empty. Lines read that all go,
// or a listing that ends before any byte, are no such case.
TEST(Run, ReportsAListingWithoutCrLineEnds) {
  struct {
    const char* name;
    std::string listing;
    std::string output;
    int status;
  } cases[] = {
      {"LF line ends", "AB\nCD\n", "", kExitNoLineEnds},
      {"one LF", "\n", "", kExitNoLineEnds},
      {"LF before end of text", "\n\x1a\r\n", "", kExitNoLineEnds},
      {"text before end of text", "AB\x1a\r\n", "", kExitNoLineEnds},
      {"long line without CR", std::string(3000, 'x'), "", kExitNoLineEnds},
      {"empty", "", "", kExitCleaned},
      {"end of text first",
       "\x1a"
       "AB\nCD\n",
       "", kExitCleaned},
      {"junk lines only", "LOC  OBJECT CODE\r\n", "", kExitCleaned},
      {"last line without CR dropped", "A\r\nB", "A\r\n", kExitCleaned},
      {"a lone CR", "\r", "\r\n", kExitCleaned},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.files["PROG.LST"] = c.listing;
    EXPECT_EQ(RunCleaner(platform, "PROG"), c.status) << c.name;
    EXPECT_EQ(platform.console, c.status == kExitCleaned ? kBanner : kBanner + kNoLineEnds)
        << c.name;
    EXPECT_EQ(platform.files.at("PROG.FIX"), c.output) << c.name;
    EXPECT_EQ(platform.Calls(FileOp::kClose), 1) << c.name << ": the output is closed first";
  }
}

// Each file operation after the open fails in turn: the report follows the
// banner, the run ends with 3 at once, the new file is removed, and an old
// .FIX stays as it was, or none is left.
TEST(Run, EveryFileFailureStopsWithTheReportAndKeepsTheOldOutput) {
  std::string listing;
  for (int i = 0; i < 300; ++i) listing += "0000   3007           00012         movlw   7\r\n";
  const int full_blocks = static_cast<int>(listing.size() / 1024);
  ASSERT_NE(listing.size() % 1024, 0u);
  struct {
    const char* name;
    FileOp op;
    int nth;
    bool short_write;
  } cases[] = {
      {"create", FileOp::kCreate, 1, false},
      {"first read", FileOp::kRead, 1, false},
      {"later read", FileOp::kRead, 4, false},
      {"first write", FileOp::kWrite, 1, false},
      {"short write", FileOp::kWrite, 2, true},
      {"last block at close", FileOp::kWrite, full_blocks + 1, false},
      {"close", FileOp::kClose, 1, false},
      {"rename", FileOp::kRename, 1, false},
  };
  for (const char* old_output : {"", "older and longer\r\n"}) {
    for (const auto& c : cases) {
      FakePlatform platform;
      platform.files["PROG.LST"] = listing;
      if (*old_output != '\0') platform.files["PROG.FIX"] = old_output;
      const auto files_before = platform.files;
      platform.FailAt(c.op, c.nth, c.short_write);
      EXPECT_EQ(RunCleaner(platform, "PROG"), 3) << c.name;
      EXPECT_EQ(platform.console, kBanner + kReport) << c.name;
      EXPECT_EQ(platform.calls_after_end, 0) << c.name;
      EXPECT_EQ(platform.files, files_before) << c.name;
      const bool before_create = c.op == FileOp::kCreate;
      EXPECT_EQ(platform.Calls(FileOp::kRemove), before_create ? 0 : 1) << c.name;
      if (before_create) EXPECT_TRUE(platform.read_sizes.empty()) << c.name;
    }
  }
}

// One output a run: once a run has put its new file in place, a later run in
// the same process that fails before it makes one has nothing to remove.
TEST(Run, EachRunHasItsOwnOutput) {
  FakePlatform first;
  first.files["PROG.LST"] = "keep\r\n";
  ASSERT_EQ(RunCleaner(first, "PROG"), kExitCleaned);
  FakePlatform second;
  second.files["PROG.LST"] = "keep\r\n";
  second.FailAt(FileOp::kCreate, 1);
  EXPECT_EQ(RunCleaner(second, "PROG"), 3);
  EXPECT_EQ(second.Calls(FileOp::kRemove), 0);
  EXPECT_EQ(second.calls_after_end, 0);
}

// A folder, a disk or a device that refuses to open, at the output name, is
// a failed create, before the listing is read, and stays; a failed close of
// a device stops the run with nothing to remove.
TEST(Run, AFolderOrAFailedDeviceIsAFileFailure) {
  FakePlatform folder;
  folder.files["PROG.LST"] = "keep\r\n";
  folder.unwritable.insert("PROG.FIX");
  EXPECT_EQ(RunCleaner(folder, "PROG"), 3);
  EXPECT_EQ(folder.console, kBanner + kReport);
  EXPECT_TRUE(folder.read_sizes.empty());
  EXPECT_EQ(folder.Calls(FileOp::kCreate), 0);

  FakePlatform device;
  device.files["PROG.LST"] = "keep\r\n";
  device.devices.insert("PROG.FIX");
  device.FailAt(FileOp::kClose, 1);
  EXPECT_EQ(RunCleaner(device, "PROG"), 3);
  EXPECT_EQ(device.console, kBanner + kReport);
  EXPECT_EQ(device.Calls(FileOp::kRemove), 0);
}

}  // namespace
}  // namespace sornel
