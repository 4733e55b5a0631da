// The overwrite refusal: no run writes over the listing it reads, by any
// name, nor replaces a name that has become the listing meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/end_to_end.h"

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

// A name made a hard link to the listing while it is read is refused at the
// last test before the output is put: the listing, a pipe here, stays at
// both names, and no other file is left. Windows may refuse the rename
// itself first (status 3), as cleanly.
TEST_F(Refusals, ALateLinkToTheListing) {
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  const Result result = RunOnPipe("PROG", Lines(6000), {}, [&](pid_t) {
    ASSERT_EQ(link(Path("PROG.LST").c_str(), Path("PROG.FIX").c_str()), 0);
  });
  if (TestingWindowsBuild()) {
    EXPECT_TRUE(EndedAsOneOf(result, {kRefused, kFileFailure}));
  } else {
    EXPECT_TRUE(Ended(result, kRefused));
  }
  EXPECT_EQ(Entries(), "PROG.FIX\nPROG.LST\n");
  struct stat listing;
  struct stat output;
  ASSERT_EQ(lstat(Path("PROG.LST").c_str(), &listing), 0);
  ASSERT_EQ(lstat(Path("PROG.FIX").c_str(), &output), 0);
  EXPECT_TRUE(S_ISFIFO(output.st_mode));
  EXPECT_EQ(output.st_ino, listing.st_ino);
}

}  // namespace
}  // namespace sornel::e2e
