#include "platform/new_file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sornel {
namespace {

std::string NewName(std::uint32_t number) {
  char new_name[kNewNameCapacity];
  std::memset(new_name, 'x', sizeof new_name);
  MakeNewFileName(number, new_name);
  return new_name;
}

// The number shows whole, in hex, between the tool's name and ".tmp": a
// form no listing or output of the tool has.
TEST(NewFileName, ShowsTheNumberWhole) {
  EXPECT_EQ(NewName(0xabcd), "sornel-0000abcd.tmp");
  EXPECT_EQ(NewName(0xfedcba98), "sornel-fedcba98.tmp");
}

TEST(NewFileName, AttemptsGiveOtherNames) {
  for (unsigned attempt = 1; attempt < kNewNameAttempts; ++attempt) {
    EXPECT_NE(NewNameNumber(12345, attempt), NewNameNumber(12345, attempt - 1));
  }
}

// A name in use is passed by for the next; a refusal, or the name taken,
// ends the tries; kNewNameAttempts names in use give up.
TEST(NewFileName, TakesTheFirstNameNotInUse) {
  const struct {
    std::vector<NameAttempt> found;  // what each attempt finds, the last for the rest
    bool taken;
    std::size_t attempts;
  } cases[] = {
      {{NameAttempt::kTaken}, true, 1},
      {{NameAttempt::kInUse, NameAttempt::kInUse, NameAttempt::kTaken}, true, 3},
      {{NameAttempt::kInUse, NameAttempt::kRefused}, false, 2},
      {{NameAttempt::kInUse}, false, kNewNameAttempts},
  };
  for (const auto& c : cases) {
    char new_name[kNewNameCapacity];
    std::vector<std::string> tried;
    const bool taken = TakeNewName(12345, new_name, [&](const char* name) {
      tried.emplace_back(name);
      return c.found[std::min(tried.size(), c.found.size()) - 1];
    });
    EXPECT_EQ(taken, c.taken) << c.attempts;
    EXPECT_EQ(tried.size(), c.attempts);
    if (taken) EXPECT_EQ(tried.back(), new_name);
    for (std::size_t i = 1; i < tried.size(); ++i) EXPECT_NE(tried[i], tried[i - 1]);
  }
}

}  // namespace
}  // namespace sornel
