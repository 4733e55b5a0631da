// The folder of the word: the listing is read there and the .FIX lands
// there, whatever links on the word's path do meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "e2e/end_to_end.h"
#include "e2e/meddlers.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;

class Folders : public EndToEnd {
 protected:
  // Two folders, A and B, each with a listing P.LST of its own, and sub, a
  // link to A.
  void MakeTwoFolders() {
    ASSERT_EQ(mkdir(Path("A").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("B").c_str(), 0755), 0);
    WriteListing("A/P.LST");
    WriteFile(Path("B/P.LST"), "another listing\r\n");
    ASSERT_EQ(symlink("A", Path("sub").c_str()), 0);
  }

  // Each .FIX there is the cleaned listing beside it, and no other file.
  void ExpectEachOutputBesideItsListing() {
    const std::string a = ReadFile(Path("A/P.FIX"));
    const std::string b = ReadFile(Path("B/P.FIX"));
    EXPECT_TRUE(a.empty() || a == Cleaned()) << "A/P.FIX is not A's listing cleaned";
    EXPECT_TRUE(b.empty() || b == "another listing\r\n") << "B/P.FIX is not B's listing cleaned";
    EXPECT_TRUE(LeftOver(Path("A")).empty() && LeftOver(Path("B")).empty());
    unlink(Path("A/P.FIX").c_str());
    unlink(Path("B/P.FIX").c_str());
  }
};

// A folder on the word's path that is switched to another while the listing
// is read changes nothing: the output lands beside the listing that was read.
TEST_F(Folders, AFolderSwitchedMidRunChangesNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows cannot switch a folder in use";
  const std::string lines = Lines(6000);
  ASSERT_EQ(mkdir(Path("A").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("B").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("A/P.LST").c_str(), 0644), 0);
  WriteFile(Path("B/P.LST"), "another listing\r\n");
  ASSERT_EQ(symlink("A", Path("sub").c_str()), 0);
  const Result result = RunOnPipe("sub/P", lines, {}, [&](pid_t) {
    ASSERT_EQ(symlink("B", Path("sub.new").c_str()), 0);
    ASSERT_EQ(rename(Path("sub.new").c_str(), Path("sub").c_str()), 0);
  });
  EXPECT_TRUE(Ended(result, kCleaned));
  EXPECT_TRUE(ReadFile(Path("A/P.FIX")) == lines);
  EXPECT_EQ(Entries(Path("A")), "P.FIX\nP.LST\n");
  EXPECT_EQ(Entries(Path("B")), "P.LST\n");
}

// The same, held still: the link switched in the instant after the listing
// is opened, before anything of the output is made.
TEST_F(Folders, AFolderSwitchedOnceTheListingIsOpenChangesNothing) {
  SKIP_UNLESS_TRACEABLE();
  MakeTwoFolders();
  const pid_t tool = StartTraced({"sub/P"});
  ASSERT_HELD(HoldAtCallOn(
      tool, kOpenCalls, [](const std::string& path) { return EndsWith(path, "P.LST"); }, true));
  ASSERT_EQ(symlink("B", Path("sub.new").c_str()), 0);
  ASSERT_EQ(rename(Path("sub.new").c_str(), Path("sub").c_str()), 0);
  Release(tool);
  EXPECT_TRUE(Ended(Wait(tool), kCleaned));
  EXPECT_EQ(ReadFile(Path("A/P.FIX")), Cleaned());
  EXPECT_EQ(Entries(Path("B")), "P.LST\n");
}

// A folder link on the word's path that someone flips between two folders
// again and again: every run puts the .FIX beside the listing it read, and
// leaves no file of its own in either.
TEST_F(Folders, AFlippingFolderLinkNeverSendsTheOutputElsewhere) {
  MakeTwoFolders();
  Meddler flipper = FlipLink(dir_, "sub", "A", "B");
  ASSERT_TRUE(flipper.Started());
  // Wine takes a good part of a second to start a program.
  const int runs = TestingWindowsBuild() ? 30 : 300;
  RunRaced("sub/P", runs, {kCleaned}, [&](int) { ExpectEachOutputBesideItsListing(); });
}

// A folder that keeps every name made in it (append-only, chattr +a) lets
// nothing be renamed or removed: a run puts its .FIX only where it can link
// it at the name once whole (a first run, with a file made without a name),
// fails (3) where it could not, and leaves nothing of its own behind.
TEST_F(Folders, AFolderThatKeepsEveryNameIsLeftAsItWas) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no append-only folder";
  if (geteuid() != 0) GTEST_SKIP() << "making a folder append-only (chattr +a) needs root";
  ASSERT_EQ(mkdir(Path("kept").c_str(), 0755), 0);
  WriteListing("kept/FIRST.LST");
  WriteListing("kept/RERUN.LST", "an older result\r\n");
  if (!MakeAppendOnly(Path("kept"))) {
    GTEST_SKIP() << "this file system has no append-only flag";
  }
  EXPECT_TRUE(Ended(Run({"kept/FIRST"}), kNamedNewFile ? kFileFailure : kCleaned));
  EXPECT_EQ(ReadFile(Path("kept/FIRST.FIX")), kNamedNewFile ? "" : Cleaned());
  EXPECT_TRUE(Ended(Run({"kept/RERUN"}), kFileFailure));
  EXPECT_EQ(ReadFile(Path("kept/RERUN.FIX")), "an older result\r\n");
  EXPECT_EQ(Entries(Path("kept")),
            std::string(kNamedNewFile ? "" : "FIRST.FIX\n") + "FIRST.LST\nRERUN.FIX\nRERUN.LST\n");
}

// A drop box (write and search, no read: 0333) that keeps every name: a
// rerun by a user, who cannot read the folder's flags by opening it, fails
// (3) and leaves nothing of its own.
TEST_F(Folders, ADropBoxThatKeepsEveryNameIsLeftAsItWas) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no append-only folder";
  if (geteuid() != 0) GTEST_SKIP() << "making a folder append-only (chattr +a) needs root";
  RunOptions options;
  std::string why;
  if (!AsUser(kNobody, {}, &options, &why)) GTEST_SKIP() << why;
  ASSERT_EQ(mkdir(Path("drop").c_str(), 0755), 0);
  WriteListing("drop/RERUN.LST", "an older result\r\n");
  ASSERT_EQ(chmod(Path("drop").c_str(), 0333), 0);
  if (!MakeAppendOnly(Path("drop"))) {
    GTEST_SKIP() << "this file system has no append-only flag";
  }
  EXPECT_TRUE(Ended(Run({"drop/RERUN"}, options), kFileFailure));
  EXPECT_EQ(ReadFile(Path("drop/RERUN.FIX")), "an older result\r\n");
  EXPECT_EQ(Entries(Path("drop")), "RERUN.FIX\nRERUN.LST\n");
}

// In a folder that keeps every name, a first run whose .FIX someone makes
// while it runs fails (3), having made nothing that would have to go.
TEST_F(Folders, AFirstRunThatKeepsEveryNameMakesNothingWhenTheFixComes) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no append-only folder";
  if (geteuid() != 0) GTEST_SKIP() << "making a folder append-only (chattr +a) needs root";
  if (kNamedNewFile) GTEST_SKIP() << "this build makes no first run there";
  ASSERT_EQ(mkdir(Path("kept").c_str(), 0755), 0);
  WriteListing("kept/FIRST.LST");
  if (!MakeAppendOnly(Path("kept"))) {
    GTEST_SKIP() << "this file system has no append-only flag";
  }
  const pid_t tool = StartTraced({"kept/FIRST"});
  ASSERT_HELD(HoldAtCallOn(
      tool, kLinkCalls, [](const std::string& path) { return EndsWith(path, "FIRST.FIX"); },
      false));
  WriteFile(Path("kept/FIRST.FIX"), "someone else's\r\n");
  Release(tool);
  EXPECT_TRUE(Ended(Wait(tool), kFileFailure));
  EXPECT_EQ(ReadFile(Path("kept/FIRST.FIX")), "someone else's\r\n");
  EXPECT_EQ(Entries(Path("kept")), "FIRST.FIX\nFIRST.LST\n");
}

// An upload-only folder, where files may be made and written but neither
// renamed nor removed (bindfs --rename-deny --delete-deny, an SFTP drop
// box): nothing tells the run beforehand, so each run fails (3) and leaves
// its new file for the folder's owner to remove, the listing and any old
// .FIX as they were.
TEST_F(Folders, AnUploadOnlyFolderFailsAndLeavesItsNewFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "bindfs is Linux's";
  std::string why;
  if (!MountBindfs("--rename-deny --delete-deny", &why)) GTEST_SKIP() << why;
  WriteListing("under/FIRST.LST");
  WriteListing("under/RERUN.LST", "an older result\r\n");
  for (const char* word : {"FIRST", "RERUN"}) {
    const std::vector<std::string> before = LeftOver(Path("over"));
    EXPECT_TRUE(Ended(Run({std::string("over/") + word}), kFileFailure)) << word;
    EXPECT_EQ(LeftOver(Path("over")).size(), before.size() + 1) << word;
  }
  EXPECT_EQ(ReadFile(Path("under/FIRST.LST")), Listing());
  EXPECT_EQ(ReadFile(Path("under/RERUN.FIX")), "an older result\r\n");
  EXPECT_FALSE(std::ifstream(Path("under/FIRST.FIX")).good());
}

}  // namespace
}  // namespace sornel::e2e
