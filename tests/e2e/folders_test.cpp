// The folder of the word: the listing is read there and the .FIX lands
// there, whatever links on the word's path do meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;

class Folders : public EndToEnd {};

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

}  // namespace
}  // namespace sornel::e2e
