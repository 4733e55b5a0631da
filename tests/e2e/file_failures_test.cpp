// File failures after the listing is open: the run stops with the report,
// and the folder is as it was, an old .FIX byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "e2e/end_to_end.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;
using expected::kRefused;

class FileFailures : public EndToEnd {};

// File failures after the listing is open end the run with the report, and
// leave the folder as it was: an old .FIX as it was, or none.
TEST_F(FileFailures, StopWithTheReportAndChangeNothing) {
  WriteListing("DEMO.LST");
  ASSERT_EQ(symlink("/proc/self/mem", Path("MEM.LST").c_str()), 0);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("sub/DEMO.FIX").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../DEMO.LST", Path("sub/DEMO.LST").c_str()), 0);
  ASSERT_EQ(mkdir(Path("full").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", Path("full/DEMO.FIX").c_str()), 0);
  ASSERT_EQ(symlink("../DEMO.LST", Path("full/DEMO.LST").c_str()), 0);
  const char* const words[] = {
      "sub/DEMO",   // a folder at the output name
      "full/DEMO",  // a device that is full
      "MEM",        // a read refused
  };
  for (const char* old_output : {"", "an older result\r\n"}) {
    if (*old_output != '\0') WriteFile(Path("MEM.FIX"), old_output);
    const std::string before = Entries() + Entries(Path("sub")) + Entries(Path("full"));
    for (const char* word : words) {
      EXPECT_TRUE(Ended(Run({word}), kFileFailure)) << word;
      EXPECT_EQ(Entries() + Entries(Path("sub")) + Entries(Path("full")), before) << word;
      EXPECT_EQ(ReadFile(Path("MEM.FIX")), old_output) << word;
      EXPECT_EQ(ReadFile(Path("DEMO.LST")), Listing());
    }
  }
}

// A run stopped part way (a size limit, a full disk) leaves the old .FIX
// byte for byte as it was, and no other file.
TEST_F(FileFailures, AFailedRunKeepsTheOldOutput) {
  const std::string listing = Lines(2000);
  const std::string old_output = "an older result\r\n";
  WriteFile(Path("BIG.LST"), listing);
  ASSERT_EQ(mkdir(Path("small").c_str(), 0755), 0);
  std::vector<std::pair<std::string, RunOptions>> cases;
  if (std::system("command -v prlimit > /dev/null") == 0 && !TestingWindowsBuild()) {
    // Windows has no limit on the size of a process's files.
    cases.push_back({"BIG", Wrapped({"prlimit", "--fsize=4096"})});
  }
  if (Mount("tmpfs", Path("small"), "size=64k")) {
    ASSERT_EQ(symlink(Path("BIG.LST").c_str(), Path("small/BIG.LST").c_str()), 0);
    cases.push_back({"small/BIG", {}});
  }
  if (cases.empty()) GTEST_SKIP() << "neither prlimit nor a mount of a small file system";
  for (const auto& [word, options] : cases) {
    const std::string output = Path(word + ".FIX");
    WriteFile(output, old_output);
    const std::string before = Entries() + Entries(Path("small"));
    EXPECT_TRUE(Ended(Run({word}, options), kFileFailure)) << word;
    EXPECT_EQ(ReadFile(output), old_output) << word;
    EXPECT_EQ(Entries() + Entries(Path("small")), before) << word;
  }
}

// The close of the new file fails (NFS and FUSE report a lost write-back
// there): a first run leaves no .FIX, a rerun the old one, and neither
// leaves a file of its own.
TEST_F(FileFailures, AFailedCloseOfTheNewFileKeepsTheOldOutput) {
  SKIP_UNLESS_TRACEABLE();
  WriteListing("DEMO.LST");
  for (const std::string old_output : {"", "an older result\r\n"}) {
    unlink(Path("DEMO.FIX").c_str());
    if (!old_output.empty()) WriteFile(Path("DEMO.FIX"), old_output);
    const std::string before = Entries();
    const pid_t tool = StartTraced({"DEMO"});
    // The one file the run closes in the folder: its new file, by any name
    // (where an old .FIX stands, the run also closes its look at that).
    ASSERT_HELD(HoldAtCallOn(
        tool, kCloseCalls,
        [&](const std::string& path) {
          return BeginsWith(path, dir_ + "/") && path != Path("DEMO.LST") &&
                 (old_output.empty() || path != Path("DEMO.FIX"));
        },
        true));
    FailHeldCall(tool, EIO);
    Release(tool);
    EXPECT_TRUE(Ended(Wait(tool), kFileFailure)) << "old " << old_output;
    EXPECT_EQ(Entries(), before) << "old " << old_output;
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), old_output);
  }
}

// As a user who is not root, where permissions count: a read-only .FIX of
// the user's is replaced as any file in a folder the user may write; a
// read-only listing that the output name links to is refused; a folder the
// user may not write is a failed create. The tool runs as a copy in the
// test's own folder, which that user can reach wherever the build is.
TEST_F(FileFailures, AsAnotherUserOnlyPermissionsDecide) {
  RunOptions options;
  std::string why;
  if (!AsUser(kNobody, {}, &options, &why)) GTEST_SKIP() << why;
  ASSERT_EQ(mkdir(Path("mine").c_str(), 0755), 0);
  ASSERT_EQ(chown(Path("mine").c_str(), kNobody, kNobody), 0);
  const struct {
    const char* word;
    mode_t listing_mode;
    const char* hard_link;  // a name made a hard link to the listing
    Outcome outcome;
    std::string output;
  } cases[] = {
      {"mine/PROG", 0644, nullptr, kCleaned, Cleaned()},
      {"mine/RO", 0444, "mine/RO.FIX", kRefused, Listing()},
      {"THEIRS", 0644, nullptr, kFileFailure, ""},
  };
  for (const auto& c : cases) {
    const std::string listing = Path(std::string(c.word) + ".LST");
    const std::string output = Path(std::string(c.word) + ".FIX");
    WriteFile(listing, Listing());
    ASSERT_EQ(chmod(listing.c_str(), c.listing_mode), 0);
    if (c.hard_link != nullptr) {
      ASSERT_EQ(link(listing.c_str(), Path(c.hard_link).c_str()), 0);
    } else if (c.outcome.status == kExitCleaned) {
      WriteFile(output, "an older, read-only result\r\n");
      ASSERT_EQ(chmod(output.c_str(), 0444), 0);
      ASSERT_EQ(chown(output.c_str(), kNobody, kNobody), 0);
    }
    const std::string before = Entries() + Entries(Path("mine"));
    EXPECT_TRUE(Ended(Run({c.word}, options), c.outcome)) << c.word;
    EXPECT_EQ(ReadFile(listing), Listing()) << c.word;
    EXPECT_EQ(ReadFile(output), c.output) << c.word;
    EXPECT_EQ(Entries() + Entries(Path("mine")), before) << c.word;
  }
}

}  // namespace
}  // namespace sornel::e2e
