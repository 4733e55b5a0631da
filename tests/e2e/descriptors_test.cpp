// The descriptors a run starts with: closed standard ones never carry the
// listing or the output, and inherited ones are never written.
#include <unistd.h>

#include <algorithm>

#include "e2e/end_to_end.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;

class Descriptors : public EndToEnd {};

// Started with standard descriptors closed, the tool must not take the
// listing or the output as its standard output: the banner and the report
// never land in the output. Where no descriptor is left to open /dev/null
// on, it ends with status 3 before it writes or opens anything.
TEST_F(Descriptors, ClosedStandardOnesNeverCarryTheOutput) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows hands out no descriptor numbers";
  WriteListing("DEMO.LST");
  ASSERT_EQ(symlink("/proc/self/mem", Path("MEM.LST").c_str()), 0);
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 2}, {0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    const bool out_open = std::find(closed.begin(), closed.end(), 1) == closed.end();
    RunOptions options;
    options.closed = closed;
    const Result cleaned = Run({"DEMO"}, options);
    EXPECT_EQ(cleaned.status, kExitCleaned) << closed.size() << " closed";
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << closed.size() << " closed";
    const Result failed = Run({"MEM"}, options);
    EXPECT_EQ(failed.status, kExitIoFailure) << closed.size() << " closed";
    EXPECT_EQ(Entries(), "DEMO.FIX\nDEMO.LST\nMEM.LST\n") << closed.size() << " closed";
    if (out_open) {
      EXPECT_EQ(cleaned.out, expected::kBanner);
      EXPECT_EQ(failed.out, expected::kBanner + kFileFailure.message);
    }
    unlink(Path("DEMO.FIX").c_str());
    // Held where the output is put: each closed one is /dev/null by then.
    const pid_t tool = StartTraced({"DEMO"}, options);
    const Hold hold = HoldAtSystemCall(tool, kNamedNewFile ? kRenameCalls : kLinkCalls, 1, false);
    if (hold == Hold::kCannotTrace) {
      SkipRow("this system lets no process be traced");
      continue;
    }
    ASSERT_EQ(hold, Hold::kHeld);
    for (int fd : closed) {
      char target[64] = {};
      const std::string link = "/proc/" + std::to_string(tool) + "/fd/" + std::to_string(fd);
      EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
      EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
    }
    Release(tool);
    EXPECT_EQ(Wait(tool).status, kExitCleaned);
    unlink(Path("DEMO.FIX").c_str());
  }
#if !defined(__SANITIZE_ADDRESS__)
  // (A sanitized tool's runtime needs descriptors of its own before the tool starts.)
  RunOptions no_room;
  no_room.closed = {0, 1};
  no_room.open_files = 1;  // room for standard input only
  const Result result = Run({"DEMO"}, no_room);
  EXPECT_EQ(result.status, kExitIoFailure);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Entries(), "DEMO.LST\nMEM.LST\n");
#endif
}

// Started with descriptors of other files open (a build tool's, a shell's),
// the tool writes only to its .FIX: every inherited file keeps its bytes.
// The gaps put the tool's own descriptors on numbers whose digits, read
// backwards, are inherited ones.
TEST_F(Descriptors, InheritedOnesAreNeverWritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows hands out no descriptor numbers";
  WriteListing("DEMO.LST");
  for (int gap : {3, 10, 11, 19, 29}) {
    RunOptions options;
    for (int fd = 3; fd <= 40; ++fd) {
      if (fd >= gap && fd < gap + 3) continue;
      WriteFile(base_ + "/inherited-" + std::to_string(fd), "file " + std::to_string(fd) + "\n");
      options.inherited.push_back(fd);
    }
    EXPECT_TRUE(Ended(Run({"DEMO"}, options), kCleaned)) << "gap at " << gap;
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << "gap at " << gap;
    for (int fd : options.inherited) {
      EXPECT_EQ(ReadFile(base_ + "/inherited-" + std::to_string(fd)),
                "file " + std::to_string(fd) + "\n")
          << "gap at " << gap;
    }
  }
}

}  // namespace
}  // namespace sornel::e2e
