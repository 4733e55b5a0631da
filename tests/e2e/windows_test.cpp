// What only Windows does: files that another program holds open, and a
// .FIX marked read-only.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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

// While the run waits for a .FIX that another program holds, Ctrl-C ends
// it at once with a failing status (not after the wait, with the report),
// and neither that nor a kill leaves its new file.
TEST_F(Windows, AWaitForAHeldFixEndsAtCtrlCOrAKill) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs only against a sornel.exe, under Wine";
  const std::string holder = Holder();
  if (access(holder.c_str(), R_OK) != 0) {
    GTEST_SKIP() << holder << " not built: cmake --build <the Windows build> --target hold_file";
  }
  WriteListing("PROG.LST", "an older result\r\n");
  for (int signal_number : {SIGINT, SIGKILL}) {
    const pid_t held = Hold(holder, "read", "20", "PROG.FIX");
    ASSERT_GE(held, 0);
    const pid_t tool = Start({"PROG"}, {});
    // Waiting, once its new file stands beside the .FIX.
    for (int waited = 0; LeftOver().empty() && waited < kRunSeconds * 100; ++waited) usleep(10000);
    ASSERT_FALSE(LeftOver().empty()) << "the run made no new file";
    // A listing this small is cleaned in a moment: then the run waits, a
    // second in all, for the .FIX to be let go.
    usleep(300000);
    kill(tool, signal_number);
    const Result result = Wait(tool);
    kill(held, SIGKILL);
    waitpid(held, nullptr, 0);
    EXPECT_TRUE(result.signal != 0 || result.status != 0) << signal_number;
    if (signal_number == SIGINT) EXPECT_EQ(result.out, expected::kBanner) << "ended late";
    // The system deletes the new file once the run's handles are gone.
    for (int waited = 0; !LeftOver().empty() && waited < 500; ++waited) usleep(10000);
    EXPECT_TRUE(LeftOver().empty()) << signal_number << " left the new file";
    EXPECT_EQ(ReadFile(Path("PROG.FIX")), "an older result\r\n");
  }
}

// The listing cannot be deleted by another program while it is read. (A
// listing large enough to take Wine seconds to read: Wine deletes no pipe.)
TEST_F(Windows, TheListingCannotBeDeletedWhileRead) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs only against a sornel.exe, under Wine";
  {
    std::ofstream listing(Path("PROG.LST"), std::ios::binary);
    const std::string lines = Lines(20000);
    for (int i = 0; i < 100; ++i) listing << lines;
  }
  const pid_t tool = Start({"PROG"}, {});
  // Reading, once its new file stands beside the listing.
  for (int waited = 0; LeftOver().empty() && waited < kRunSeconds * 100; ++waited) usleep(10000);
  const std::string del =
      "cd '" + dir_ + "' && " + ToolCommand().front() + " cmd /c del PROG.LST > /dev/null 2>&1";
  EXPECT_GE(std::system(del.c_str()), 0);
  const Result result = Wait(tool);
  // Where the delete was let through, the system carries it out at the
  // listing's last close.
  struct stat status;
  EXPECT_EQ(stat(Path("PROG.LST").c_str(), &status), 0)
      << "another program deleted the listing while it was read";
  EXPECT_TRUE(Ended(result, kCleaned));
}

}  // namespace
}  // namespace sornel::e2e
