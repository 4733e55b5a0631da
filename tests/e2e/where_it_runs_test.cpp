// Where the tool runs: without /proc, in a folder that cannot be listed, at
// the root, on another file system. Each must clean as anywhere else.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;

// Folders that must work: the .FIX lands beside the listing, status 0, a
// first run and a rerun alike.
class WhereItRuns : public EndToEnd {
 protected:
  // Cleans the listing at word twice, the second time over the first's
  // .FIX, from the folder; listing is its path in the test's folder.
  void ExpectCleanedTwice(const std::string& word, const std::string& listing,
                          const RunOptions& options) {
    const std::string output = listing.substr(0, listing.rfind('.')) + ".FIX";
    for (const char* run : {"first run", "rerun"}) {
      EXPECT_TRUE(Ended(Run({word}, options), kCleaned)) << word << ", " << run;
      EXPECT_EQ(ReadFile(Path(output)), Cleaned()) << word << ", " << run;
      EXPECT_TRUE(LeftOver(Path(output.substr(0, output.rfind('/') + 1))).empty()) << run;
    }
  }

  // A folder the listing can live in as if it were the root: the tool and
  // what it links to copied in at their own paths.
  bool MakeRoot(const std::string& root) {
    const std::string tool = ShellWord(ToolCommand().front());
    const std::string at = ShellWord(root);
    const std::string copy = "mkdir -p " + at + " && cp " + tool + " " + at +
                             "/sornel && for lib in $(ldd " + tool +
                             " | grep -o '/[^ ]*'); do mkdir -p " + at +
                             "\"$(dirname $lib)\" && cp \"$lib\" " + at + "\"$lib\"; done";
    return std::system(copy.c_str()) == 0;
  }
};

// Without /proc (a chroot, a container), where a file made without a name
// cannot be given one: the run makes a named one instead.
// (A sanitized tool's runtime reads /proc, and says so on standard error
// where it cannot.)
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kNeedsProc = true;
#else
constexpr bool kNeedsProc = false;
#endif

TEST_F(WhereItRuns, WithoutProcCleansThroughANamedNewFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Wine needs /proc";
  if (kNeedsProc) GTEST_SKIP() << "a sanitized tool needs /proc";
  WriteListing("PROG.LST");
  const RunOptions hidden = Wrapped(
      {"unshare", "--mount", "sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""});
  const Result hiding = Run({}, hidden);
  if (!Ended(hiding, expected::kNothingNamed)) {
    if (geteuid() != 0) GTEST_SKIP() << "cannot hide /proc here: a mount namespace needs root";
    GTEST_SKIP() << "cannot hide /proc here, as root too: unshare ended with status "
                 << hiding.status << " and said '" << hiding.err << "'";
  }
  ExpectCleanedTwice("PROG", "PROG.LST", hidden);
}

// A folder another user may write and pass through but not list (0300).
TEST_F(WhereItRuns, AFolderThatCannotBeListedIsCleanedInTwice) {
  RunOptions options;
  std::string why;
  if (!AsUser(kNobody, {}, &options, &why)) GTEST_SKIP() << why;
  ASSERT_EQ(mkdir(Path("drop").c_str(), 0755), 0);
  WriteListing("drop/PROG.LST");
  ASSERT_EQ(chown(Path("drop").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(Path("drop").c_str(), 0300), 0);
  ExpectCleanedTwice("drop/PROG", "drop/PROG.LST", options);
}

// A listing in the root folder: sornel /DEMO, in a folder made the root.
TEST_F(WhereItRuns, AListingInTheRootFolderIsCleanedThere) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows root is a drive's";
  if (geteuid() != 0) GTEST_SKIP() << "making a folder the root (chroot) needs root";
  if (kNeedsProc) GTEST_SKIP() << "a sanitized tool needs /proc, which the new root has not";
  ASSERT_TRUE(MakeRoot(Path("root")));
  WriteListing("root/DEMO.LST");
  RunOptions options = Wrapped({"chroot", Path("root")});
  options.tool = "/sornel";
  ExpectCleanedTwice("/DEMO", "root/DEMO.LST", options);
}

// A listing on another file system than the working folder, as a USB
// stick's from one's home folder.
TEST_F(WhereItRuns, AListingOnAnotherFileSystemIsCleanedThere) {
  ASSERT_EQ(mkdir(Path("home").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("usb").c_str(), 0755), 0);
  if (!Mount("tmpfs", Path("usb"), "size=1m")) {
    GTEST_SKIP() << "cannot mount a file system here (needs root)";
  }
  WriteListing("usb/PROG.LST");
  RunOptions options;
  options.folder = Path("home");
  ExpectCleanedTwice("../usb/PROG", "usb/PROG.LST", options);
}

}  // namespace
}  // namespace sornel::e2e
