#include "platform/new_file_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sornel {
namespace {

std::string NewName(const char* name, const char* separators, std::uint32_t number) {
  char new_name[kNewNameCapacity];
  std::memset(new_name, 'x', sizeof new_name);
  MakeNewFileName(name, separators, number, new_name);
  return new_name;
}

// The new file stands in the output's folder, so that the rename stays on
// one file system; the number shows whole, in hex.
TEST(NewFileName, StandsInTheOutputsFolder) {
  const std::string b35(35, 'b');
  const std::string longest = b35 + "/.FI";  // 39 bytes
  const struct {
    const char* name;
    const char* separators;
    std::string new_name;
  } cases[] = {
      {"PROG.FIX", "/", "sornel-0000abcd.tmp"},
      {"src/PROG.FIX", "/", "src/sornel-0000abcd.tmp"},
      {"a/b/.FIX", "/", "a/b/sornel-0000abcd.tmp"},
      {"..\\SRC\\PROG.FIX", "/", "sornel-0000abcd.tmp"},
      {"..\\SRC\\PROG.FIX", "/\\:", "..\\SRC\\sornel-0000abcd.tmp"},
      {"C:PROG.FIX", "/\\:", "C:sornel-0000abcd.tmp"},
      {"/", "/", "/sornel-0000abcd.tmp"},
      {longest.c_str(), "/", b35 + "/sornel-0000abcd.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewName(c.name, c.separators, 0xabcd), c.new_name) << c.name;
  }
  EXPECT_EQ(NewName("X", "/", 0xfedcba98), "sornel-fedcba98.tmp");
}

TEST(NewFileName, AttemptsGiveOtherNames) {
  for (unsigned attempt = 1; attempt < kNewNameAttempts; ++attempt) {
    EXPECT_NE(NewNameNumber(12345, attempt), NewNameNumber(12345, attempt - 1));
  }
}

}  // namespace
}  // namespace sornel
