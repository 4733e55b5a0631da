// The names a user types: which listing is read, where the .FIX lands, and
// the two early ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kNotFound;
using expected::kNothingNamed;

class Names : public EndToEnd {};

TEST_F(Names, EarlyEndsWriteTheMessageAndCreateNothing) {
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
  } cases[] = {
      {{}, kNothingNamed},     {{"   "}, kNothingNamed},     {{"MISSING"}, kNotFound},
      {{"FOLDER"}, kNotFound}, {{"NOSUCH/PROG"}, kNotFound},
  };
  ASSERT_EQ(mkdir(Path("FOLDER.LST").c_str(), 0755), 0);
  for (const auto& c : cases) {
    EXPECT_TRUE(Ended(Run(c.args), c.outcome)) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(Entries(), "FOLDER.LST\n");
  }
}

TEST_F(Names, CleansTheListingBesideIt) {
  const struct {
    std::string listing;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"DEMO.LST", {"DEMO"}, "DEMO.FIX"},
      {"DEMO.LST", {"DEMO.LST", "ignored"}, "DEMO.FIX"},
      {"demo.lst", {"  demo.lst"}, "demo.FIX"},
      {"sub/DEMO.LST", {"sub/DEMO"}, "sub/DEMO.FIX"},
  };
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  for (const auto& c : cases) {
    WriteListing(c.listing);
    WriteFile(Path(c.output), "an older, longer result to be truncated\r\n" + Listing());
    EXPECT_TRUE(Ended(Run(c.args), kCleaned)) << c.args[0];
    EXPECT_EQ(ReadFile(Path(c.output)), Cleaned()) << c.args[0];
    EXPECT_EQ(ReadFile(Path(c.listing)), Listing());
    unlink(Path(c.listing).c_str());
    unlink(Path(c.output).c_str());
  }
}

// A word with a folder part, from another folder: a "." in the folder part
// counts for nothing, and the output lands beside the listing, no other
// file anywhere.
TEST_F(Names, AWordWithAFolderPutsTheOutputBesideTheListing) {
  ASSERT_EQ(mkdir(Path("Blink.X").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Blink.X/SRC").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Blink.X/BUILD").c_str(), 0755), 0);
  WriteListing("Blink.X/SRC/PROG.LST");
  const struct {
    const char* folder;
    const char* word;
  } cases[] = {
      {"Blink.X/BUILD", "../SRC/PROG"}, {"Blink.X/BUILD", "../SRC/PROG.LST"},
      {"Blink.X/SRC", "./PROG.LST"},    {"", "Blink.X/SRC/PROG"},
      {"", "./Blink.X/SRC/PROG.LST"},   {"Blink.X/BUILD", "..\\SRC\\PROG"},
      {"", "Blink.X\\SRC\\PROG.LST"},
  };
  const std::string before = Tree();
  for (const auto& c : cases) {
    if (!TestingWindowsBuild() && std::strchr(c.word, '\\') != nullptr) continue;
    RunOptions options;
    options.folder = Path(c.folder);
    EXPECT_TRUE(Ended(Run({c.word}, options), kCleaned)) << c.word;
    EXPECT_EQ(ReadFile(Path("Blink.X/SRC/PROG.FIX")), Cleaned()) << c.word;
    ASSERT_EQ(unlink(Path("Blink.X/SRC/PROG.FIX").c_str()), 0) << c.word;
    EXPECT_EQ(Tree(), before) << c.word;
  }
}

// Names in any letters: the tool takes the bytes (UTF-8) as they are, and on
// Windows meets the system in UTF-16.
TEST_F(Names, CleansListingsNamedInAnyLetters) {
  ASSERT_EQ(mkdir(Path("Blink.X").c_str(), 0755), 0);
  for (const std::string word : {"Łódź", "Ωmega", "日本", "Blink.X/Ωmega"}) {
    WriteListing(word + ".LST");
    EXPECT_TRUE(Ended(Run({word}), kCleaned)) << word;
    EXPECT_EQ(ReadFile(Path(word + ".FIX")), Cleaned()) << word;
  }
}

// A word whose folder part is the root alone is looked up there, not in
// the folder the run starts in.
TEST_F(Names, AWordAtTheRootIsLookedUpThere) {
  const std::string own = "SORNEL-E2E-" + base_.substr(base_.rfind('-') + 1);
  WriteListing(own + ".LST");
  struct stat status;
  if (stat(("/" + own + ".LST").c_str(), &status) == 0) GTEST_SKIP() << "/" << own << ".LST exists";
  const std::string before = Entries();
  EXPECT_TRUE(Ended(Run({"/" + own}), expected::kNotFound));
  EXPECT_EQ(Entries(), before);
}

}  // namespace
}  // namespace sornel::e2e
