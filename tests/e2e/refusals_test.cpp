// The overwrite refusal: no run writes over the listing it reads, by any
// name, nor replaces a name that has become the listing meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/end_to_end.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kFileFailure;
using expected::kRefused;

class Refusals : public EndToEnd {};

TEST_F(Refusals, AnOutputThatIsTheListing) {
  const std::string b39(39, 'b');
  const struct {
    std::vector<std::string> args;
    std::string listing;
    std::string symlink;
    std::string hard_link;
  } cases[] = {
      {{"DEMO.FIX"}, "DEMO.FIX", "", ""},
      {{b39 + "bbbb"}, b39, "", ""},
      {{"DEMO"}, "DEMO.LST", "DEMO.FIX", ""},
      {{"DEMO"}, "DEMO.LST", "", "DEMO.FIX"},
      // One name but for case: one file where names are blind to case.
      {{"prog.fix"}, "prog.fix", "", ""},
      {{"PROG.Fix"}, "PROG.Fix", "", ""},
      {{"sub/prog.fix"}, "sub/prog.fix", "", ""},
  };
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  for (const auto& c : cases) {
    WriteListing(c.listing);
    if (!c.symlink.empty()) ASSERT_EQ(symlink(c.listing.c_str(), Path(c.symlink).c_str()), 0);
    if (!c.hard_link.empty())
      ASSERT_EQ(link(Path(c.listing).c_str(), Path(c.hard_link).c_str()), 0);
    const std::string before = Tree();
    EXPECT_TRUE(Ended(Run(c.args), kRefused)) << c.args[0];
    EXPECT_EQ(ReadFile(Path(c.listing)), Listing());
    EXPECT_EQ(Tree(), before) << c.args[0];
    for (const std::string& name : {c.listing, c.symlink, c.hard_link}) {
      if (!name.empty()) unlink(Path(name).c_str());
    }
  }
}

// A name made a link to the listing while it is read, a hard one or a
// symbolic one, is refused at the last test before the output is put: the
// listing, a pipe here, stays at both names, and no other file is left.
// Windows may refuse the rename itself first (status 3), as cleanly.
TEST_F(Refusals, ALateLinkToTheListing) {
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  for (const bool symbolic : {false, true}) {
    unlink(Path("PROG.FIX").c_str());
    const Result result = RunOnPipe("PROG", Lines(6000), {}, [&](pid_t) {
      const int made = symbolic ? symlink("PROG.LST", Path("PROG.FIX").c_str())
                                : link(Path("PROG.LST").c_str(), Path("PROG.FIX").c_str());
      ASSERT_EQ(made, 0);
    });
    if (TestingWindowsBuild()) {
      EXPECT_TRUE(EndedAsOneOf(result, {kRefused, kFileFailure})) << "symbolic " << symbolic;
    } else {
      EXPECT_TRUE(Ended(result, kRefused)) << "symbolic " << symbolic;
    }
    EXPECT_EQ(Entries(), "PROG.FIX\nPROG.LST\n");
    struct stat listing;
    struct stat output;
    ASSERT_EQ(stat(Path("PROG.LST").c_str(), &listing), 0);
    ASSERT_EQ(stat(Path("PROG.FIX").c_str(), &output), 0);
    EXPECT_TRUE(S_ISFIFO(output.st_mode));
    EXPECT_EQ(output.st_ino, listing.st_ino);
  }
}

// A link to a pipe listing made at the .FIX name just after the test by
// name, before the output is opened: the pipe opened for writing is the
// listing itself, and refused as a regular file would be, not written.
TEST_F(Refusals, ALinkToAPipeListingMadeAfterTheNameTest) {
  SKIP_UNLESS_TRACEABLE();
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  // The listing's writer, so that the tool's open of the pipe returns.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    signal(SIGPIPE, SIG_IGN);
    const int fd = open(Path("PROG.LST").c_str(), O_WRONLY);
    const std::string lines = Lines(600);
    _exit(fd >= 0 && write(fd, lines.data(), lines.size()) > 0 ? 0 : 1);
  }
  const pid_t tool = StartTraced({"PROG"});
  const Hold hold = HoldAtCallOn(
      tool, kLookUpCalls, [](const std::string& path) { return EndsWith(path, "PROG.FIX"); }, true);
  if (hold == Hold::kCannotTrace) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    GTEST_SKIP() << "this system lets no process be traced";
  }
  ASSERT_EQ(hold, Hold::kHeld);
  ASSERT_EQ(symlink("PROG.LST", Path("PROG.FIX").c_str()), 0);
  Release(tool);
  EXPECT_TRUE(Ended(Wait(tool), kRefused));
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(Entries(), "PROG.FIX\nPROG.LST\n");
}

}  // namespace
}  // namespace sornel::e2e
