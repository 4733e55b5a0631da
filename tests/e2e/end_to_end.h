// The built binary, run as a user would run it, each case in a fresh
// temporary folder: what every end-to-end suite shares.
#ifndef SORNEL_TESTS_E2E_END_TO_END_H_
#define SORNEL_TESTS_E2E_END_TO_END_H_

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "expected_output.h"

namespace sornel::e2e {

using expected::Outcome;

// count lines of a kept instruction, each 47 bytes with its CR LF.
std::string Lines(int count);

std::string ReadFile(const std::string& path);
// Whether text ends with, or begins with, part.
bool EndsWith(const std::string& text, const std::string& part);
bool BeginsWith(const std::string& text, const std::string& part);
// The text as one word of a shell's command line, whatever it holds.
std::string ShellWord(const std::string& text);
void WriteFile(const std::string& path, const std::string& bytes);

// The tool under test: the built binary, or the command in
// SORNEL_E2E_COMMAND (words split at spaces), such as Wine and a sornel.exe.
std::vector<std::string> ToolCommand();
bool TestingWindowsBuild();
// Skips a test of what only Windows does, natively.
#define SKIP_UNLESS_WINDOWS_BUILD() \
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs only against a sornel.exe, under Wine"
// Under Wine, waits until Wine's server has carried out what the ended runs
// left it (the closes of their handles, and the deletes those bring): it
// ends once no Wine process is left. At most kRunSeconds; at once natively.
void WaitForWineToSettle();
// Under Wine, the server of this Wine folder (WINEPREFIX), which makes and
// opens the files a run asks for; -1 where none runs.
pid_t WineServer();

// This build names its new file from the start, as on a file system that
// cannot make one without a name.
#if defined(SORNEL_NAMED_NEW_FILE)
constexpr bool kNamedNewFile = true;
#else
constexpr bool kNamedNewFile = false;
#endif

// How a run ended: an exit status, or a signal; never both.
struct Result {
  int status;  // the exit status; -1 when a signal ended the run
  int signal;  // the signal that ended the run; 0 when it exited
  std::string out;
  std::string err;
};

// The run exited with the outcome's status and wrote the banner and the
// outcome's message, nothing else, and nothing to standard error.
testing::AssertionResult Ended(const Result& result, const Outcome& outcome);
testing::AssertionResult EndedAsOneOf(const Result& result, const std::vector<Outcome>& outcomes);
// Under Wine a start now and then fails before the tool runs ("failed to
// map the shared user data", status 1, nothing written), and Wine now and
// then ends a process with SIGKILL as it ends it: such a run did nothing,
// and is made again, kWineRetries times at most: the one rule, which
// every caller takes through MayStartAgain (and CI's Windows examples
// read).
bool WineFailedToStart(const Result& run);
constexpr int kWineRetries = 3;
// Whether the run, the attempt-th start (from 0), is one Wine failed to
// start that may be made again.
inline bool MayStartAgain(int attempt, const Result& run) {
  return attempt < kWineRetries && WineFailedToStart(run);
}

// Whether the child has ended (or is no child of this process), without
// waiting for it or reaping it.
bool HasEnded(pid_t child);

// A signal ended the run, that signal: not an exit of 128 and its number.
testing::AssertionResult KilledBy(const Result& result, int signal_number);

// How a run is started, beyond its words.
struct RunOptions {
  std::vector<std::string> wrapper;  // a command that runs the tool, such as prlimit
  std::vector<int> closed;           // standard descriptors it starts without
  mode_t umask = 022;
  uid_t uid = 0;               // another user to run as, when not 0
  std::vector<gid_t> groups;   // with uid: its groups, the first its own
  rlim_t open_files = 0;       // a limit on open files, when not 0
  std::string folder;          // where it runs, when not the test's folder
  std::vector<int> ignored;    // signals it starts with set to be ignored
  std::vector<int> inherited;  // descriptors it inherits, each on a file of its own
  bool new_session = false;    // started with no controlling terminal
  std::string terminal;        // started with this one as its controlling terminal
  bool traced = false;         // stopped before it starts, for HoldAtSystemCall
  std::string tool;            // another copy of the tool to run, when not empty
};

RunOptions Wrapped(const std::vector<std::string>& wrapper);

// Waits for a child the test started, at most kRunSeconds: then it is
// killed, and the test fails, saying what it was. Its wait status.
int AwaitChild(pid_t child, const std::string& what);

// Says that one row of a test's table cannot run here, and why; the test
// goes on with the others. `make test` lists these with the skipped tests.
void SkipRow(const std::string& why);

// A user id that is not root, for the cases a permission decides.
constexpr uid_t kNobody = 65534;

// Longest a run of the tool may take before it is killed and the test
// fails, and longest a whole test may take before it ends the test
// program: a fault that makes anything wait for ever fails fast, under a
// test runner or without one.
constexpr int kRunSeconds = 60;
constexpr unsigned kTestSeconds = 300;

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Makes the folder append-only (chattr +a) until the test ends; false
  // where its file system has no such flag.
  bool MakeAppendOnly(const std::string& folder);

  // Mounts a file system for one test, unmounted when it ends; false where
  // this process may not mount.
  bool Mount(const std::string& type, const std::string& at, const std::string& options);
  // Makes the folders under and over in the test's folder and mounts under
  // at over through bindfs with the options, for the test; false, with the
  // reason in *why, where that cannot be done here.
  bool MountBindfs(const std::string& options, std::string* why);

  // Runs the tool in the folder, its output and errors into files beside it.
  Result Run(const std::vector<std::string>& args, const RunOptions& options = {}) const;
  pid_t Start(const std::vector<std::string>& args, const RunOptions& options) const;
  // Starts a run stopped before it begins, for HoldAtSystemCall and the like.
  pid_t StartTraced(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.traced = true;
    return Start(args, options);
  }
  // Waits for a started run, at most kRunSeconds: then it is killed, and
  // the test fails.
  Result Wait(pid_t child) const;
  // Waits until the run's new file stands in the test's folder, holding
  // *whole where that is given: false when the run ends first, or
  // kRunSeconds pass.
  bool AwaitNewFile(pid_t tool, const std::string* whole = nullptr) const;

  // Starts the tool on word, whose listing is a pipe, and feeds it half of
  // lines: more than the pipe holds, so the tool has read, and is surely
  // past making its output. Then does meanwhile, feeds the rest and waits
  // for the end.
  // A run that Wine failed to start is made again, as Run makes it.
  template <typename Meanwhile>
  Result RunOnPipe(const std::string& word, const std::string& lines, const RunOptions& options,
                   Meanwhile meanwhile) const {
    for (int attempt = 0;; ++attempt) {
      const int pipe_fd = OpenPipe(word, options);
      const pid_t tool = Start({word}, options);
      const std::size_t half = lines.size() / 2;
      const bool fed = FeedLines(pipe_fd, tool, lines.data(), half);
      if (fed) {
        meanwhile(tool);
        FeedLines(pipe_fd, tool, lines.data() + half, lines.size() - half);
      }
      if (pipe_fd >= 0) close(pipe_fd);
      const Result result = Wait(tool);
      if (fed) return result;
      if (MayStartAgain(attempt, result)) continue;
      ADD_FAILURE() << "the pipe " << word << ".LST took no lines";
      return result;
    }
  }

  // Runs the tool on the word runs times while someone else changes names
  // in the folder: each run must end with one of the outcomes, check(run)
  // must hold after it, and no run may leave its new file. Stops at the
  // first failure. How many runs ended with each status.
  template <typename Check>
  std::map<int, int> RunRaced(const std::string& word, int runs,
                              const std::vector<Outcome>& outcomes, Check check) const {
    std::map<int, int> statuses;
    for (int run = 0; run < runs && !HasFailure(); ++run) {
      const Result result = Run({word});
      EXPECT_TRUE(EndedAsOneOf(result, outcomes)) << "run " << run;
      ++statuses[result.status];
      check(run);
      EXPECT_TRUE(LeftOver().empty()) << "run " << run << " left its new file";
    }
    return statuses;
  }

  // Sets options up to run a copy of the tool as user uid, with the groups
  // (its own first; uid's own when none), from the test's base folder,
  // which that user can reach wherever the build is. False, with the reason
  // in *why, where that cannot be done here.
  bool AsUser(uid_t uid, const std::vector<gid_t>& groups, RunOptions* options,
              std::string* why) const;

  // Sets options up to run the tool in a mount namespace of its own, made
  // by the shell command setup first (mount -t tmpfs none /proc, ...).
  // False, with the reason in *why, where that cannot be done here.
  bool InMountNamespace(const std::string& setup, RunOptions* options, std::string* why) const;

  // Starts another program that holds a file open, and returns once it says
  // it holds it; -1 when it did not.
  pid_t StartHolder(const std::vector<std::string>& command) const;

  // The example listing, and what the tool makes of it.
  static std::string Listing();
  static std::string Cleaned();

  // The listing at name, in the test's folder, and an old .FIX beside it
  // when old_output is not empty.
  void WriteListing(const std::string& name, const std::string& old_output = "") const;

  // The names in a folder (the test's by default), sorted, as one string.
  std::string Entries(const std::string& folder = "") const;
  // The run's new files left in a folder (the test's by default), if any.
  std::vector<std::string> LeftOver(const std::string& folder = "") const;
  // Every name below the test's folder, sorted, as one string.
  std::string Tree() const;

  std::string base_;
  std::string dir_;
  std::vector<std::string> mounts_;
  // Folders made append-only, to be made plain again before they go.
  std::vector<std::string> append_only_;

  // The pipe that is word's listing, held open for reading and writing, so
  // that the tool's open finds a writer at once.
  int OpenPipe(const std::string& word, const RunOptions& options) const;

 private:
  static bool FeedLines(int pipe_fd, pid_t tool, const char* bytes, std::size_t count);
};

}  // namespace sornel::e2e

#endif  // SORNEL_TESTS_E2E_END_TO_END_H_
