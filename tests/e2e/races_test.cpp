// Someone else changes names in the folder while the tool runs: no run may
// write into the listing, or into any other listing, whatever the names do.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/end_to_end.h"
#include "e2e/meddlers.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;
using expected::kRefused;

class Races : public EndToEnd {
 protected:
  // A run on a raced name cleans or refuses; on Windows it may also fail,
  // where the system refuses a second handle to the open listing or a
  // rename over a name that leads to it.
  static std::vector<Outcome> CleanedOrRefused() {
    if (TestingWindowsBuild()) return {kCleaned, kRefused, kFileFailure};
    return {kCleaned, kRefused};
  }
};

// Someone else in the folder turns the output name into a link to the
// listing and back, again and again, while the tool runs: whenever the
// name changes, no run may write into the listing.
TEST_F(Races, NoRaceOnTheOutputNameHarmsTheListing) {
  WriteListing("PROG.LST");
  Meddler flipper(dir_, [](long) {
    unlink("PROG.FIX");
    if (symlink("PROG.LST", "PROG.FIX") != 0) return;
  });
  ASSERT_TRUE(flipper.Started());
  std::map<int, int> statuses = RunRaced("PROG", 300, CleanedOrRefused(), [&](int run) {
    EXPECT_EQ(ReadFile(Path("PROG.LST")), Listing()) << "run " << run;
  });
  RecordProperty("cleaned", statuses[kExitCleaned]);
  RecordProperty("refused", statuses[kExitWouldOverwrite]);
}

// With PROG.FIX a link to PROG.LST, someone else renames one of two files
// over PROG.LST again and again: the file then at the name is not the open
// listing, but it is a listing all the same, and no run may write to it.
TEST_F(Races, NoListingSwappedInIsHarmed) {
  const std::string other = "another listing\r\n";
  WriteFile(Path("A"), Listing());
  WriteFile(Path("B"), other);
  ASSERT_EQ(link(Path("A").c_str(), Path("PROG.LST").c_str()), 0);
  ASSERT_EQ(symlink("PROG.LST", Path("PROG.FIX").c_str()), 0);
  Meddler swapper = SwapOver(dir_, "PROG.LST");
  ASSERT_TRUE(swapper.Started());
  std::map<int, int> statuses = RunRaced("PROG", 300, CleanedOrRefused(), [&](int run) {
    EXPECT_EQ(ReadFile(Path("A")), Listing()) << "run " << run;
    EXPECT_EQ(ReadFile(Path("B")), other) << "run " << run;
    // The next run meets the link again.
    unlink(Path("PROG.FIX").c_str());
    EXPECT_EQ(symlink("PROG.LST", Path("PROG.FIX").c_str()), 0);
  });
  RecordProperty("cleaned", statuses[kExitCleaned]);
  RecordProperty("failed", statuses[kExitIoFailure]);
  RecordProperty("refused", statuses[kExitWouldOverwrite]);
}

// The word PROG.FIX names the listing and the output at once: refused every
// time, while someone swaps two files over that name, and neither harmed.
TEST_F(Races, TheWordThatIsItsOwnOutputIsAlwaysRefused) {
  const std::string other = "another listing\r\n";
  WriteFile(Path("A"), Listing());
  WriteFile(Path("B"), other);
  ASSERT_EQ(link(Path("A").c_str(), Path("PROG.FIX").c_str()), 0);
  Meddler swapper = SwapOver(dir_, "PROG.FIX");
  ASSERT_TRUE(swapper.Started());
  RunRaced("PROG.FIX", 200, {kRefused}, [&](int run) {
    EXPECT_EQ(ReadFile(Path("A")), Listing()) << "run " << run;
    EXPECT_EQ(ReadFile(Path("B")), other) << "run " << run;
  });
}

// Someone else takes the new file's name first, in the instant before the
// run makes it (or, for a file made without a name, links it there): the
// run takes the next name, cleans, and leaves the other file alone.
TEST_F(Races, ANameTakenFirstGivesTheNextName) {
  SKIP_UNLESS_TRACEABLE();
  WriteListing("DEMO.LST", "an older result\r\n");
  const pid_t tool = StartTraced({"DEMO"});
  std::vector<Call> naming = kOpenCalls;
  naming.insert(naming.end(), kLinkCalls.begin(), kLinkCalls.end());
  std::string taken;
  ASSERT_HELD(HoldAtCallOn(
      tool, naming, [](const std::string& path) { return BeginsWith(path, "sornel-"); }, false,
      &taken));
  WriteFile(Path(taken), "someone else's\r\n");
  Release(tool);
  EXPECT_TRUE(Ended(Wait(tool), kCleaned));
  EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
  EXPECT_EQ(ReadFile(Path(taken)), "someone else's\r\n");
  EXPECT_EQ(LeftOver(), std::vector<std::string>{taken});
}

// The rights a file has: its mode and its access ACL, as the kernel keeps it.
std::string RightsOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "(none: " + path + " is not there)";
  char acl[4096];
  const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
  return "mode " + std::to_string(status.st_mode & 07777) + ", ACL of " +
         std::to_string(size < 0 ? 0 : size) + " bytes " +
         testing::PrintToString(std::string(acl, size < 0 ? 0 : static_cast<std::size_t>(size)));
}

// An old .FIX that someone removes while the run reads its rights makes
// the run a first run from then on: the .FIX is put, with the rights of
// any new file there (0666 less the umask, or as the folder's default ACL
// gives them, its mask as for a file made 0666).
TEST_F(Races, AnOldFixRemovedWhileItsRightsAreReadIsNoFailure) {
  SKIP_UNLESS_TRACEABLE();
  const struct {
    const char* name;
    const char* folder;
    const char* folder_default;  // set with setfacl -m, when not null
  } cases[] = {
      {"a plain folder", "plain", nullptr},
      {"a folder with a default ACL", "acl", "d:u::rwx,d:u:nobody:rwx,d:g::rwx,d:o::rwx"},
      // No mask: the owning group's entry loses execute in its place.
      {"a folder with a default ACL of no named entry", "base-acl", "d:u::rwx,d:g::rwx,d:o::rwx"},
  };
  for (const auto& c : cases) {
    const std::string folder = c.folder;
    ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
    if (c.folder_default != nullptr) {
      const std::string set = "setfacl -m " + std::string(c.folder_default) + " " +
                              ShellWord(Path(folder)) + " 2> /dev/null";
      if (std::system(set.c_str()) != 0) {
        SkipRow(std::string(c.name) +
                ": setfacl is not installed (Debian: acl), or the file "
                "system keeps no ACL");
        continue;
      }
    }
    WriteListing(folder + "/DEMO.LST", "an older result\r\n");
    ASSERT_EQ(chmod(Path(folder + "/DEMO.FIX").c_str(), 0600), 0);
    // What any new file gets there, made 0666 as touch makes it, under the run's umask.
    const mode_t umask_before = umask(RunOptions().umask);
    const int made = open(Path(folder + "/new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    umask(umask_before);
    ASSERT_GE(made, 0);
    close(made);
    const pid_t tool = StartTraced({folder + "/DEMO"});
    const std::vector<Call> reading_rights = {{SYS_lgetxattr, 0, false}};
    ASSERT_HELD(HoldAtCallOn(
        tool, reading_rights, [](const std::string& path) { return EndsWith(path, "DEMO.FIX"); },
        false));
    ASSERT_EQ(unlink(Path(folder + "/DEMO.FIX").c_str()), 0);
    Release(tool);
    EXPECT_TRUE(Ended(Wait(tool), kCleaned)) << c.name;
    EXPECT_EQ(ReadFile(Path(folder + "/DEMO.FIX")), Cleaned()) << c.name;
    EXPECT_EQ(RightsOf(Path(folder + "/DEMO.FIX")), RightsOf(Path(folder + "/new"))) << c.name;
    EXPECT_TRUE(LeftOver(Path(folder)).empty()) << c.name;
  }
}

}  // namespace
}  // namespace sornel::e2e
