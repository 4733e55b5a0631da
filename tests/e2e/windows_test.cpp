// What only Windows does: names as cmd takes them, files that another
// program holds open, a .FIX marked read-only, a folder Windows would not
// let move.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "e2e/end_to_end.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;
using expected::kRefused;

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

  // Ends a holder that Hold started; none where held is -1.
  static void EndHolder(pid_t held) {
    if (held < 0) return;
    kill(held, SIGKILL);
    waitpid(held, nullptr, 0);
  }

  // Starts the tool on args and returns once its new file stands (holding
  // *whole, where given); -1 where it made none (a start that Wine itself
  // failed is made again).
  pid_t StartUntilNewFile(const std::vector<std::string>& args,
                          const std::string* whole = nullptr) const {
    for (int attempt = 0;; ++attempt) {
      const pid_t tool = Start(args, {});
      if (AwaitNewFile(tool, whole)) return tool;
      if (!MayStartAgain(attempt, Wait(tool))) return -1;
    }
  }

  // Whether a viewer that shares everything can open name for reading.
  bool ViewerCanRead(const std::string& holder, const std::string& name) const {
    std::vector<std::string> words = ToolCommand();
    words.back() = holder;
    std::string command = "cd " + ShellWord(dir_) + " &&";
    for (const std::string& word : words) command += " " + ShellWord(word);
    command += " peek 0 " + ShellWord(name) + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Wine's server, held where it makes or opens a file for a run, and the
  // holder that keeps it up meanwhile (ended with this).
  struct HeldServer {
    pid_t holder = -1;
    pid_t server = -1;
    pid_t run = -1;
    HeldServer() = default;
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;
    ~HeldServer() { EndHolder(holder); }
  };

  // Starts a run on args and holds Wine's server at (or, at_exit, past)
  // the first of the calls on a path whose own part (after its last /)
  // `matches`, that part into *own: the moment in which the server makes
  // or opens a file for the run. A run Wine failed to start is made again.
  // False, with the reason in *why, where that cannot be done here; a run
  // that ended before the call fails the test.
  bool HoldServerForRun(const std::vector<std::string>& args, const std::vector<Call>& calls,
                        const std::function<bool(const std::string&)>& matches, bool at_exit,
                        std::string* own, HeldServer* held, std::string* why) {
    WriteFile(Path("keep.txt"), "kept\r\n");
    held->holder = Hold(Holder(), "read", "600", "keep.txt");
    held->server = held->holder < 0 ? -1 : WineServer();
    if (held->server < 0) {
      *why = "no Wine server of this Wine folder to be found";
      return false;
    }
    const auto on_own_part = [&matches](const std::string& path) {
      return matches(path.substr(path.rfind('/') + 1));
    };
    for (int attempt = 0;; ++attempt) {
      if (!Seize(held->server)) {
        *why = "this system lets no process be traced";
        return false;
      }
      held->run = Start(args, {});
      std::string path;
      if (HoldServerAtCallOn(held->server, held->run, calls, on_own_part, at_exit, &path) ==
          Hold::kHeld) {
        *own = path.substr(path.rfind('/') + 1);
        return true;
      }
      const Result result = Wait(held->run);
      if (MayStartAgain(attempt, result)) continue;
      ADD_FAILURE() << "the run ended before the call, with status " << result.status;
      return false;
    }
  }

  // Starts the tool on word, whose listing is a pipe that stays open and
  // sends nothing: a run that reads before it refuses waits for ever.
  Result RunOnSilentPipe(const std::string& word) const {
    EXPECT_EQ(mkfifo(Path(word + ".LST").c_str(), 0644), 0);
    const int silent = OpenPipe(word, {});
    const Result result = Run({word});
    close(silent);
    return result;
  }
};

// A name means what cmd and Explorer make of it: trailing dots are dropped,
// and a DOS device name is the device, never a disk file of that name.
TEST_F(Windows, ANameMeansWhatCmdMakesOfIt) {
  SKIP_UNLESS_WINDOWS_BUILD();
  const struct {
    const char* word;
    const char* listing;  // the listing's name in the folder, or null for none
    Outcome outcome;
    const char* output;  // the .FIX that holds the cleaned listing, or null
  } cases[] = {
      {"NOEXT.", "NOEXT", kCleaned, "NOEXT.FIX"},
      {"prog.fix.", "PROG.LST", kRefused, nullptr},
      {"PROG.FIX..", "PROG.LST", kRefused, nullptr},
      {"NUL", nullptr, kCleaned, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(std::system(("rm -rf " + ShellWord(dir_) + "/*").c_str()), 0);
    if (c.listing != nullptr) WriteListing(c.listing, "an older result\r\n");
    const std::string before = Entries();
    EXPECT_TRUE(Ended(Run({c.word}), c.outcome)) << c.word;
    if (c.output != nullptr) {
      EXPECT_EQ(ReadFile(Path(c.output)), Cleaned()) << c.word;
      continue;
    }
    EXPECT_EQ(Entries(), before) << c.word;
    if (c.listing != nullptr) EXPECT_EQ(ReadFile(Path("PROG.FIX")), "an older result\r\n");
  }
}

// A listing in a folder whose real path is longer than Windows' old limit
// of 260 characters, reached through a short link, is cleaned beside it.
TEST_F(Windows, AListingPastTheOldPathLimitIsCleaned) {
  SKIP_UNLESS_WINDOWS_BUILD();
  std::string deep = dir_;
  while (deep.size() <= 300) {
    deep += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(symlink(deep.c_str(), Path("s").c_str()), 0);
  WriteListing(deep.substr(dir_.size() + 1) + "/PROG.LST");
  for (const char* word : {"s/PROG", "s\\PROG"}) {
    EXPECT_TRUE(Ended(Run({word}), kCleaned)) << word;
    EXPECT_EQ(ReadFile(deep + "/PROG.FIX"), Cleaned()) << word;
    EXPECT_TRUE(LeftOver(deep).empty()) << word;
    unlink((deep + "/PROG.FIX").c_str());
  }
}

// Windows refuses to move the folder a run holds, but a POSIX program
// under Wine can: then nothing is put (status 3), for a first run as for a
// rerun, and nothing is left at the folder's old place. Wine removes a file
// by the path it had when it was made, so the new file stays in the moved
// folder: that is told as a row Wine cannot show.
TEST_F(Windows, AHeldFolderMovedMidRunLeavesNoNewFile) {
  SKIP_UNLESS_WINDOWS_BUILD();
  const std::string lines = Lines(6000);
  for (const bool rerun : {false, true}) {
    ASSERT_EQ(std::system(("rm -rf " + ShellWord(dir_) + "/*").c_str()), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("sub/PROG.LST").c_str(), 0644), 0);
    if (rerun) WriteFile(Path("sub/PROG.FIX"), "an older result\r\n");
    const Result result = RunOnPipe("sub/PROG", lines, {}, [&](pid_t) {
      ASSERT_EQ(rename(Path("sub").c_str(), Path("moved").c_str()), 0);
    });
    EXPECT_TRUE(Ended(result, kFileFailure)) << (rerun ? "rerun" : "first run");
    WaitForWineToSettle();
    EXPECT_EQ(Entries(), "moved\n");
    const std::vector<std::string> left = LeftOver(Path("moved"));
    if (!left.empty()) {
      SkipRow("the new file in the moved folder: Wine removes it by its old path");
      unlink(Path("moved/" + left.front()).c_str());
    }
    EXPECT_EQ(Entries(Path("moved")), rerun ? "PROG.FIX\nPROG.LST\n" : "PROG.LST\n");
    if (rerun) EXPECT_EQ(ReadFile(Path("moved/PROG.FIX")), "an older result\r\n");
  }
}

// The new file is the run's alone until it is whole: a viewer that shares
// everything cannot read it while the run reads its listing.
TEST_F(Windows, NoOneReadsTheNewFileBeforeItIsWhole) {
  SKIP_UNLESS_WINDOWS_BUILD();
  const std::string holder = Holder();
  if (access(holder.c_str(), R_OK) != 0) {
    GTEST_SKIP() << holder << " not built: cmake --build <the Windows build> --target hold_file";
  }
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  bool looked = false;
  const Result result = RunOnPipe("PROG", Lines(6000), {}, [&](pid_t) {
    const std::vector<std::string> left = LeftOver();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_FALSE(ViewerCanRead(holder, left.front())) << "a viewer read the new file";
    looked = true;
  });
  EXPECT_TRUE(looked);
  EXPECT_TRUE(Ended(result, kCleaned));
}

// A read-only .FIX, a folder at the .FIX name, and a .FIX made read-only
// while the run reads: each is kept (status 3). The first two are refused
// before a byte of the listing is read, so a listing that never comes
// does not hold the run.
TEST_F(Windows, AReadOnlyFixOrAFolderThereIsRefusedAtOnce) {
  SKIP_UNLESS_WINDOWS_BUILD();
  WriteFile(Path("RO.FIX"), "an older result\r\n");
  ASSERT_EQ(chmod(Path("RO.FIX").c_str(), 0444), 0);
  EXPECT_TRUE(Ended(RunOnSilentPipe("RO"), kFileFailure)) << "a read-only .FIX";
  EXPECT_EQ(ReadFile(Path("RO.FIX")), "an older result\r\n");
  ASSERT_EQ(mkdir(Path("DIR.FIX").c_str(), 0755), 0);
  EXPECT_TRUE(Ended(RunOnSilentPipe("DIR"), kFileFailure)) << "a folder at the .FIX name";
  ASSERT_EQ(mkfifo(Path("LATE.LST").c_str(), 0644), 0);
  WriteFile(Path("LATE.FIX"), "an older result\r\n");
  const Result late = RunOnPipe(
      "LATE", Lines(6000), {}, [&](pid_t) { ASSERT_EQ(chmod(Path("LATE.FIX").c_str(), 0444), 0); });
  EXPECT_TRUE(Ended(late, kFileFailure)) << "a .FIX made read-only while the run reads";
  EXPECT_EQ(ReadFile(Path("LATE.FIX")), "an older result\r\n");
  WaitForWineToSettle();
  EXPECT_TRUE(LeftOver().empty());
}

// A read-only .FIX is kept (status 3); one that another program lets go
// while the run waits, for a second, is replaced; one held longer is kept
// (status 3); a listing another program holds open for writing is read. No
// other file is left. Each holder holds until it is ended, after the run or,
// for the .FIX let go, once the run's new file is whole (the run then waits
// to put it): the run is held still meanwhile, so that a loaded machine
// cannot spend its second of waiting.
TEST_F(Windows, AHeldFixIsWaitedForAndAReadOnlyOneKept) {
  SKIP_UNLESS_WINDOWS_BUILD();
  const std::string holder = Holder();
  if (access(holder.c_str(), R_OK) != 0) {
    GTEST_SKIP() << holder << " not built: cmake --build <the Windows build> --target hold_file";
  }
  WriteListing("PROG.LST");
  const struct {
    const char* name;
    const char* held;  // the file held open, or null
    const char* how;
    bool let_go_while_waiting;
    bool read_only;
    Outcome outcome;
  } cases[] = {
      {"read-only .FIX", nullptr, "", false, true, kFileFailure},
      {".FIX let go", "PROG.FIX", "read", true, false, kCleaned},
      {".FIX held long", "PROG.FIX", "read", false, false, kFileFailure},
      {"listing held for writing", "PROG.LST", "write", false, false, kCleaned},
  };
  for (const auto& c : cases) {
    const std::string old_output = "an older result\r\n";
    chmod(Path("PROG.FIX").c_str(), 0644);
    WriteFile(Path("PROG.FIX"), old_output);
    if (c.read_only) ASSERT_EQ(chmod(Path("PROG.FIX").c_str(), 0444), 0);
    const std::string before = Entries();
    const pid_t held = c.held == nullptr ? -1 : Hold(holder, c.how, "60", c.held);
    if (c.held != nullptr) ASSERT_GE(held, 0) << c.name;
    Result result;
    if (c.let_go_while_waiting) {
      const std::string whole = Cleaned();
      const pid_t tool = StartUntilNewFile({"PROG"}, &whole);
      if (tool >= 0) kill(tool, SIGSTOP);
      EndHolder(held);
      ASSERT_GE(tool, 0) << "the run ended without waiting for the held .FIX";
      ASSERT_EQ(kill(tool, SIGCONT), 0);
      result = Wait(tool);
    } else {
      result = Run({"PROG"});
      EndHolder(held);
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
  SKIP_UNLESS_WINDOWS_BUILD();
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
  SKIP_UNLESS_WINDOWS_BUILD();
  const std::string holder = Holder();
  if (access(holder.c_str(), R_OK) != 0) {
    GTEST_SKIP() << holder << " not built: cmake --build <the Windows build> --target hold_file";
  }
  WriteListing("PROG.LST", "an older result\r\n");
  for (int signal_number : {SIGINT, SIGKILL}) {
    // A run that a loaded machine let finish its second of waiting before
    // the signal came ends with the report: that try shows nothing, and
    // is made again.
    Result result;
    for (int tries = 0; tries < 5; ++tries) {
      const pid_t held = Hold(holder, "read", "20", "PROG.FIX");
      ASSERT_GE(held, 0);
      const pid_t tool = Start({"PROG"}, {});
      // Waiting, once its new file stands beside the .FIX.
      if (!AwaitNewFile(tool)) {
        result = Wait(tool);
        EndHolder(held);
        if (MayStartAgain(tries, result)) continue;
        FAIL() << "the run made no new file";
      }
      // A listing this small is cleaned in a moment: then the run waits, a
      // second in all, for the .FIX to be let go.
      usleep(300000);
      kill(tool, signal_number);
      result = Wait(tool);
      EndHolder(held);
      // The system deletes the new file once the run's handles are gone.
      WaitForWineToSettle();
      if (!Ended(result, kFileFailure)) break;
    }
    EXPECT_TRUE(result.signal != 0 || result.status != 0) << signal_number;
    if (signal_number == SIGINT) EXPECT_EQ(result.out, expected::kBanner) << "ended late";
    EXPECT_TRUE(LeftOver().empty()) << signal_number << " left the new file";
    EXPECT_EQ(ReadFile(Path("PROG.FIX")), "an older result\r\n");
  }
}

// The listing cannot be deleted by another program while it is read. (A
// file, as Wine deletes no pipe; the run is held still while cmd starts and
// tries, so that however long cmd takes, the run is reading then.)
TEST_F(Windows, TheListingCannotBeDeletedWhileRead) {
  SKIP_UNLESS_WINDOWS_BUILD();
  {
    std::ofstream listing(Path("PROG.LST"), std::ios::binary);
    const std::string lines = Lines(20000);
    for (int i = 0; i < 100; ++i) listing << lines;
  }
  // Reading, once its new file stands beside the listing.
  const pid_t tool = StartUntilNewFile({"PROG"});
  ASSERT_GE(tool, 0) << "the run made no new file";
  ASSERT_EQ(kill(tool, SIGSTOP), 0);
  ASSERT_FALSE(HasEnded(tool)) << "the run ended before it could be held still";
  const std::string del = "cd " + ShellWord(dir_) + " && " + ToolCommand().front() +
                          " cmd /c del PROG.LST > /dev/null 2>&1";
  EXPECT_GE(std::system(del.c_str()), 0);
  ASSERT_EQ(kill(tool, SIGCONT), 0);
  const Result result = Wait(tool);
  // Where the delete was let through, the system carries it out at the
  // listing's last close, once Wine's server has seen the run end.
  WaitForWineToSettle();
  struct stat status;
  EXPECT_EQ(stat(Path("PROG.LST").c_str(), &status), 0)
      << "another program deleted the listing while it was read";
  EXPECT_TRUE(Ended(result, kCleaned));
}

bool IsNewFileName(const std::string& name) { return BeginsWith(name, "sornel-"); }

// Someone else takes the new file's name in the instant before the run
// makes it (Wine's server held at its create): the run takes the next
// name, cleans, and leaves the other file as it was.
TEST_F(Windows, ANameTakenFirstIsPassedOver) {
  SKIP_UNLESS_WINDOWS_BUILD();
  WriteListing("DEMO.LST", "an older result\r\n");
  HeldServer held;
  std::string taken;
  std::string why;
  if (!HoldServerForRun({"DEMO"}, kOpenCalls, IsNewFileName, false, &taken, &held, &why)) {
    if (!HasFailure()) GTEST_SKIP() << why;
    return;
  }
  WriteFile(Path(taken), "someone else's\r\n");
  Release(held.server);
  EXPECT_TRUE(Ended(Wait(held.run), kCleaned));
  EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
  EXPECT_EQ(ReadFile(Path(taken)), "someone else's\r\n");
  EXPECT_EQ(LeftOver(), std::vector<std::string>{taken});
}

// A failure between the new file's making and its delete mark (the second
// handle's open, made to fail in Wine's server) ends the run with 3, and
// the run removes the file it made: nothing is left.
TEST_F(Windows, AFailureBeforeTheDeleteMarkLeavesNothing) {
  SKIP_UNLESS_WINDOWS_BUILD();
  WriteListing("DEMO.LST");
  HeldServer held;
  std::string made;
  std::string why;
  int opens = 0;
  const auto second_open = [&opens](const std::string& name) {
    return IsNewFileName(name) && ++opens == 2;
  };
  if (!HoldServerForRun({"DEMO"}, kOpenCalls, second_open, true, &made, &held, &why)) {
    if (!HasFailure()) GTEST_SKIP() << why;
    return;
  }
  FailHeldCall(held.server, EACCES);
  Release(held.server);
  EXPECT_TRUE(Ended(Wait(held.run), kFileFailure));
  EXPECT_TRUE(LeftOver().empty()) << made << " was left";
  EXPECT_EQ(Entries(), "DEMO.LST\nkeep.txt\n");
}

}  // namespace
}  // namespace sornel::e2e
