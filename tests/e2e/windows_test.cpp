// What only Windows does: files that another program holds open, and a
// .FIX marked read-only.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;

class Windows : public EndToEnd {
 protected:
  // The program that holds a file open, built beside sornel.exe.
  static std::string Holder() {
    const std::string tool = ToolCommand().back();
    return tool.substr(0, tool.rfind('/') + 1) + "hold_file.exe";
  }

  // Starts the holder on name, as `how` ("read" or "write"), for seconds.
  pid_t Hold(const std::string& holder, const char* how, const char* seconds, const char* name) {
    std::vector<std::string> command = ToolCommand();
    command.back() = holder;
    command.insert(command.end(), {how, seconds, name});
    return StartHolder(command);
  }
};

// A read-only .FIX is kept (status 3); one that another program holds open
// for a moment is waited for, for a second, and replaced; one held longer
// is kept (status 3); a listing another program holds open for writing is
// read. No other file is left.
TEST_F(Windows, FilesHeldOrProtected) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs only against a sornel.exe, under Wine";
  const std::string holder = Holder();
  if (access(holder.c_str(), R_OK) != 0) {
    GTEST_SKIP() << holder << " not built: cmake --build <the Windows build> --target hold_file";
  }
  WriteListing("PROG.LST");
  const struct {
    const char* name;
    const char* held;  // the file held open, or null
    const char* how;
    const char* seconds;
    bool read_only;
    Outcome outcome;
  } cases[] = {
      {"read-only .FIX", nullptr, "", "", true, kFileFailure},
      {".FIX held a moment", "PROG.FIX", "read", "0.8", false, kCleaned},
      {".FIX held long", "PROG.FIX", "read", "6", false, kFileFailure},
      {"listing held for writing", "PROG.LST", "write", "6", false, kCleaned},
  };
  for (const auto& c : cases) {
    const std::string old_output = "an older result\r\n";
    chmod(Path("PROG.FIX").c_str(), 0644);
    WriteFile(Path("PROG.FIX"), old_output);
    if (c.read_only) ASSERT_EQ(chmod(Path("PROG.FIX").c_str(), 0444), 0);
    const std::string before = Entries();
    const pid_t held = c.held == nullptr ? -1 : Hold(holder, c.how, c.seconds, c.held);
    if (c.held != nullptr) ASSERT_GE(held, 0) << c.name;
    const Result result = Run({"PROG"});
    if (held >= 0) {
      kill(held, SIGKILL);
      waitpid(held, nullptr, 0);
    }
    EXPECT_TRUE(Ended(result, c.outcome)) << c.name;
    EXPECT_EQ(ReadFile(Path("PROG.FIX")), c.outcome.status == kExitCleaned ? Cleaned() : old_output)
        << c.name;
    EXPECT_EQ(Entries(), before) << c.name;
    EXPECT_EQ(ReadFile(Path("PROG.LST")), Listing());
  }
}

// The DOS attributes of a file as Wine keeps them, in an extended attribute
// ("0x2" for hidden); 0 where it keeps none.
unsigned long DosAttributes(const std::string& path) {
  char value[32] = {};
  if (getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1) <= 0) return 0;
  return std::strtoul(value, nullptr, 16);
}

// The attributes a user sets on a .FIX (hidden, system) pass to the new one,
// as Windows' own ReplaceFile keeps them.
TEST_F(Windows, TheOldOnesAttributesAreKept) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs only against a sornel.exe, under Wine";
  constexpr unsigned long kHidden = 0x2;
  constexpr unsigned long kSystem = 0x4;
  WriteListing("PROG.LST", "an older result\r\n");
  const char set[] = "0x6";
  if (setxattr(Path("PROG.FIX").c_str(), "user.DOSATTRIB", set, sizeof set - 1, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no extended attributes, where Wine keeps them";
  }
  EXPECT_TRUE(Ended(Run({"PROG"}), kCleaned));
  EXPECT_EQ(ReadFile(Path("PROG.FIX")), Cleaned());
  EXPECT_EQ(DosAttributes(Path("PROG.FIX")) & (kHidden | kSystem), kHidden | kSystem);
}

}  // namespace
}  // namespace sornel::e2e
