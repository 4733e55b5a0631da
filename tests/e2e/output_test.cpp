// What a finished run leaves at the .FIX name: the cleaned listing, with
// the permissions the old .FIX had or those of any new file.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kNoCrLineEnds;

class Output : public EndToEnd {};

// A first .FIX gets the mode of any new file; one that replaces an old .FIX
// keeps what the user set on it, as sed -i does: its permissions, less the
// set-id bits, and, run by root, its owner and group.
TEST_F(Output, KeepsTheOldOnesModeAndOwner) {
  WriteListing("DEMO.LST");
  const bool as_root = geteuid() == 0;
  const struct {
    mode_t umask;
    int old_mode;  // -1: no old .FIX
    bool other_owner;
    mode_t mode;
  } cases[] = {
      {000, -1, false, 0666},    {002, -1, false, 0664},   {022, -1, false, 0644},
      {022, 0600, false, 0600},  {000, 0640, false, 0640}, {077, 0444, false, 0444},
      {022, 06755, false, 0755}, {022, 0640, true, 0640},
  };
  for (const auto& c : cases) {
    // Wine's server creates files with its own umask, set when it started,
    // and Windows keeps no mode.
    if (TestingWindowsBuild() && (c.umask != 022 || c.old_mode != -1)) continue;
    if (c.other_owner && !as_root) {
      SkipRow("giving the old .FIX another owner needs root");
      continue;
    }
    unlink(Path("DEMO.FIX").c_str());
    if (c.old_mode >= 0) {
      WriteFile(Path("DEMO.FIX"), "older\r\n");
      ASSERT_EQ(chmod(Path("DEMO.FIX").c_str(), static_cast<mode_t>(c.old_mode)), 0);
      if (c.other_owner) ASSERT_EQ(chown(Path("DEMO.FIX").c_str(), 12345, 23456), 0);
    }
    RunOptions options;
    options.umask = c.umask;
    ASSERT_TRUE(Ended(Run({"DEMO"}, options), kCleaned));
    struct stat status;
    ASSERT_EQ(stat(Path("DEMO.FIX").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode) << "umask " << c.umask << ", old " << c.old_mode;
    if (c.other_owner) {
      EXPECT_EQ(status.st_uid, 12345u);
      EXPECT_EQ(status.st_gid, 23456u);
    }
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
  }
}

// LF line ends give no line: the empty .FIX stays and the run says why.
TEST_F(Output, AListingWithoutCrLineEndsIsReported) {
  std::string lf_only;
  for (char byte : Listing())
    if (byte != '\r') lf_only += byte;
  WriteFile(Path("UNIX.LST"), lf_only);
  EXPECT_TRUE(Ended(Run({"UNIX"}), kNoCrLineEnds));
  EXPECT_EQ(ReadFile(Path("UNIX.FIX")), "");
  EXPECT_EQ(Entries(), "UNIX.FIX\nUNIX.LST\n");
}

}  // namespace
}  // namespace sornel::e2e
