// The built binary, run as a user would run it, each case in a fresh
// temporary folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"

namespace {

using sornel::expected::kBanner;
using sornel::expected::kListingNotFound;
using sornel::expected::kNoLineEnds;
using sornel::expected::kNoListingNamed;
using sornel::expected::kReport;
using sornel::expected::kWouldOverwrite;

// count lines of a kept instruction, each 47 bytes with its CR LF.
std::string Lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "0000   3007           00012         movlw   7\r\n";
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The tool under test: the built binary, or the command in
// SORNEL_E2E_COMMAND (words split at spaces), such as Wine and a sornel.exe.
std::vector<std::string> ToolCommand() {
  const char* command = std::getenv("SORNEL_E2E_COMMAND");
  if (command == nullptr || *command == '\0') return {SORNEL_BINARY};
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

bool TestingWindowsBuild() {
  const std::string tool = ToolCommand().back();
  return tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0;
}

struct Result {
  int status;  // the exit status, or 128 and the signal that ended the run
  std::string out;
  std::string err;
};

// How a run is started, beyond its words.
struct RunOptions {
  std::vector<std::string> wrapper;  // a command that runs the tool, such as prlimit
  std::vector<int> closed;           // standard descriptors it starts without
  mode_t umask = 022;
  uid_t uid = 0;               // another user to run as, when not 0
  rlim_t open_files = 0;       // a limit on open files, when not 0
  std::string folder;          // where it runs, when not the test's folder
  std::vector<int> ignored;    // signals it starts with set to be ignored
  std::vector<int> inherited;  // descriptors it inherits, each on a file of its own
  bool new_session = false;    // started with no controlling terminal
  bool traced = false;         // stopped before it starts, for HoldAtSystemCall
  std::string tool;            // another copy of the tool to run, when not empty
};

RunOptions Wrapped(const std::vector<std::string>& wrapper) {
  RunOptions options;
  options.wrapper = wrapper;
  return options;
}

int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

// Says that one row of a test's table cannot run here, and why; the test
// goes on with the others. `make test` lists these with the skipped tests.
void SkipRow(const std::string& why) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::cout << "[ SKIP ROW ] " << test->test_suite_name() << "." << test->name() << ": " << why
            << "\n";
}

// A user id that is not root, for the cases a permission decides.
constexpr uid_t kNobody = 65534;

// The status of a child that could not make itself traced.
constexpr int kCannotTrace = 125;

// How HoldAtSystemCall ended.
enum class Hold { kHeld, kEnded, kCannotTrace };

// Lets a tool started with `traced` run until it enters (or, at_exit,
// leaves) the nth call of any of the system calls, and holds it there,
// stopped, until Release: a moment held still without a sleep.
Hold HoldAtSystemCall(pid_t tool, const std::vector<long>& numbers, int nth, bool at_exit) {
  int status = 0;
  if (waitpid(tool, &status, 0) != tool) return Hold::kEnded;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) return Hold::kCannotTrace;
  if (!WIFSTOPPED(status)) return Hold::kEnded;
#if defined(__x86_64__)
  ptrace(PTRACE_SETOPTIONS, tool, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  bool entering = true;
  int seen = 0;
  int pass_on = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, tool, nullptr, pass_on) != 0) return Hold::kEnded;
    pass_on = 0;
    if (waitpid(tool, &status, 0) != tool || !WIFSTOPPED(status)) return Hold::kEnded;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      struct user_regs_struct registers = {};
      ptrace(PTRACE_GETREGS, tool, nullptr, &registers);
      const long number = static_cast<long>(registers.orig_rax);
      if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) {
        if (entering) ++seen;
        if (seen == nth && entering != at_exit) return Hold::kHeld;
      }
      entering = !entering;
    } else if ((status >> 16) == 0) {
      pass_on = WSTOPSIG(status);  // a signal of its own: delivered
    }
  }
#else
  (void)numbers, (void)nth, (void)at_exit;
  kill(tool, SIGKILL);
  return Hold::kCannotTrace;
#endif
}

// Lets a held tool go on.
void Release(pid_t tool) { ptrace(PTRACE_DETACH, tool, nullptr, nullptr); }

// The calls that put a new file at a name.
const std::vector<long> kLinkCalls = {SYS_linkat, SYS_link};
const std::vector<long> kRenameCalls = {SYS_renameat, SYS_renameat2, SYS_rename};

// This build names its new file from the start, as on a file system that
// cannot make one without a name.
#if defined(SORNEL_NAMED_NEW_FILE)
constexpr bool kNamedNewFile = true;
#else
constexpr bool kNamedNewFile = false;
#endif

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // A write to a pipe whose reader, the tool, has ended fails instead.
    signal(SIGPIPE, SIG_IGN);
    // The files a case makes have the modes it asks for, whatever the
    // umask of whoever runs the tests.
    umask(022);
    char base[] = "/tmp/sornel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    base_ = base;
    dir_ = base_ + "/work";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
  }
  void TearDown() override {
    for (const std::string& mount : mounts_) umount2(mount.c_str(), MNT_DETACH);
    std::string command = "rm -rf '" + base_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Mounts a file system for one test, unmounted when it ends; false where
  // this process may not mount.
  bool Mount(const std::string& type, const std::string& at, const std::string& options) {
    if (mount(type.c_str(), at.c_str(), type.c_str(), 0, options.c_str()) != 0) return false;
    mounts_.insert(mounts_.begin(), at);
    return true;
  }

  // Runs the tool in the folder, its output and errors into files beside it.
  // Under Wine a start now and then fails before the tool runs ("failed to
  // map the shared user data", status 1): no banner was written, so the tool
  // did nothing, and the run is made again.
  Result Run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    Result result = Wait(Start(args, options));
    for (int retry = 0;
         retry < 3 && TestingWindowsBuild() && result.status == 1 && result.out.empty(); ++retry) {
      result = Wait(Start(args, options));
    }
    return result;
  }

  pid_t Start(const std::vector<std::string>& args, const RunOptions& options) const {
    std::string out = base_ + "/stdout", err = base_ + "/stderr";
    std::vector<std::string> command = options.wrapper;
    if (!options.tool.empty()) {
      command.push_back(options.tool);
    } else {
      for (const std::string& word : ToolCommand()) command.push_back(word);
    }
    command.insert(command.end(), args.begin(), args.end());
    const std::string folder = options.folder.empty() ? dir_ : options.folder;
    pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
          chdir(folder.c_str()) != 0) {
        _exit(127);
      }
      close(out_fd);
      close(err_fd);
      signal(SIGPIPE, SIG_DFL);
      // Wine maps names and arguments by the locale's character set.
      setenv("LC_ALL", "C.UTF-8", 1);
      // A signal that dumps core must not leave a core file in the folder.
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (options.uid != 0 &&
          (setgroups(0, nullptr) != 0 || setgid(options.uid) != 0 || setuid(options.uid) != 0)) {
        _exit(127);
      }
      for (int fd : options.closed) close(fd);
      umask(options.umask);
      struct rlimit limit = {options.open_files, options.open_files};
      if (options.open_files != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
      for (int signal_number : options.ignored) signal(signal_number, SIG_IGN);
      if (options.new_session && setsid() < 0) _exit(127);
      for (int fd : options.inherited) {
        const std::string file = base_ + "/inherited-" + std::to_string(fd);
        int opened = open(file.c_str(), O_RDWR);
        if (opened < 0 || dup2(opened, fd) != fd) _exit(127);
        if (opened != fd) close(opened);
      }
      if (options.traced &&
          (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)) {
        _exit(kCannotTrace);
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }

  Result Wait(pid_t child) const {
    int status = 0;
    waitpid(child, &status, 0);
    return {StatusOf(status), ReadFile(base_ + "/stdout"), ReadFile(base_ + "/stderr")};
  }

  // Runs the tool on PROG while someone else changes names in the folder:
  // it may clean (0) or refuse (4), and on Windows also fail (3), where the
  // system refuses a second handle to the open listing or a rename over a
  // name that leads to it. The status, or -1 for any other.
  int RacedRun(int run) const {
    const Result result = Run({"PROG"});
    const bool allowed =
        result.status == 0 || result.status == 4 || (result.status == 3 && TestingWindowsBuild());
    EXPECT_TRUE(allowed) << "run " << run << ": status " << result.status;
    return allowed ? result.status : -1;
  }

  // Starts the tool on word, whose listing is a pipe, and feeds it half of
  // lines: a write that fills the pipe returns only once the tool has read,
  // so it is surely past making its output. Then does meanwhile, feeds the
  // rest and waits for the end.
  template <typename Meanwhile>
  Result RunOnPipe(const std::string& word, const std::string& lines, const RunOptions& options,
                   Meanwhile meanwhile) const {
    const pid_t tool = Start({word}, options);
    const std::string listing =
        (options.folder.empty() ? dir_ : options.folder) + "/" + word + ".LST";
    const int pipe_fd = open(listing.c_str(), O_WRONLY);
    const std::size_t half = lines.size() / 2;
    if (pipe_fd < 0 || write(pipe_fd, lines.data(), half) != static_cast<ssize_t>(half)) {
      ADD_FAILURE() << "the pipe " << listing << " took no lines";
      kill(tool, SIGKILL);
    } else {
      meanwhile(tool);
      // Refused (the test ignores SIGPIPE) where the tool has ended.
      if (write(pipe_fd, lines.data() + half, lines.size() - half) < 0) {
      }
    }
    if (pipe_fd >= 0) close(pipe_fd);
    return Wait(tool);
  }

  // Starts another program that holds a file open, and returns once it says
  // it holds it; -1 when it did not.
  pid_t StartHolder(const std::vector<std::string>& command) const {
    int said[2];
    if (pipe(said) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      if (dup2(said[1], 1) < 0 || chdir(dir_.c_str()) != 0) _exit(127);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(said[1]);
    char word[5] = {};
    const bool held = read(said[0], word, 4) == 4 && std::string(word) == "held";
    close(said[0]);
    if (held) return child;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }

  std::string Listing() const { return ReadFile(std::string(SORNEL_EXAMPLES) + "/DEMO.LST"); }
  std::string Cleaned() const { return ReadFile(std::string(SORNEL_FIXTURES) + "/DEMO.FIX"); }

  // The names in a folder (the test's by default), sorted, as one string.
  std::string Entries(const std::string& folder = "") const {
    std::string command = "ls -A '" + (folder.empty() ? dir_ : folder) + "' > '" + base_ + "/ls'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFile(base_ + "/ls");
  }

  // The run's new files left in the test's folder, if any.
  std::vector<std::string> LeftOver() const {
    std::istringstream entries(Entries());
    std::vector<std::string> left;
    for (std::string name; std::getline(entries, name);) {
      if (name.compare(0, 7, "sornel-") == 0) left.push_back(name);
    }
    return left;
  }

  // Every name below the test's folder, sorted, as one string.
  std::string Tree() const {
    std::string command = "cd '" + dir_ + "' && find . | LC_ALL=C sort > '" + base_ + "/find'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFile(base_ + "/find");
  }

  std::string base_;
  std::string dir_;
  std::vector<std::string> mounts_;
};

TEST_F(EndToEnd, EarlyEndsWriteBannerAndMessageAndCreateNothing) {
  struct {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{}, kNoListingNamed, 1},
      {{"   "}, kNoListingNamed, 1},
      {{"MISSING"}, kListingNotFound, 2},
      {{"FOLDER"}, kListingNotFound, 2},
  };
  ASSERT_EQ(mkdir(Path("FOLDER.LST").c_str(), 0755), 0);
  for (const auto& c : cases) {
    Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, kBanner + c.message);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Entries(), "FOLDER.LST\n");
  }
}

TEST_F(EndToEnd, CleansTheListingBesideIt) {
  struct {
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
    WriteFile(Path(c.listing), Listing());
    WriteFile(Path(c.output), "an older, longer result to be truncated\r\n" + Listing());
    Result result = Run(c.args);
    EXPECT_EQ(result.status, 0) << c.args[0];
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(Path(c.output)), Cleaned()) << c.args[0];
    EXPECT_EQ(ReadFile(Path(c.listing)), Listing());
    unlink(Path(c.listing).c_str());
    unlink(Path(c.output).c_str());
  }
}

// A word with a folder part, from another folder: a "." in the folder part
// counts for nothing, and the output lands beside the listing, no other
// file anywhere.
TEST_F(EndToEnd, AWordWithAFolderPutsTheOutputBesideTheListing) {
  ASSERT_EQ(mkdir(Path("Blink.X").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Blink.X/SRC").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Blink.X/BUILD").c_str(), 0755), 0);
  WriteFile(Path("Blink.X/SRC/PROG.LST"), Listing());
  struct {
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
    Result result = Run({c.word}, options);
    EXPECT_EQ(result.status, 0) << c.word;
    EXPECT_EQ(result.out, kBanner) << c.word;
    EXPECT_EQ(ReadFile(Path("Blink.X/SRC/PROG.FIX")), Cleaned()) << c.word;
    ASSERT_EQ(unlink(Path("Blink.X/SRC/PROG.FIX").c_str()), 0) << c.word;
    EXPECT_EQ(Tree(), before) << c.word;
  }
}

// A first .FIX gets the mode of any new file; one that replaces an old .FIX
// keeps what the user set on it, as sed -i does: its permissions, less the
// set-id bits, and, run by root, its owner and group.
TEST_F(EndToEnd, TheOutputKeepsTheOldOnesModeAndOwner) {
  WriteFile(Path("DEMO.LST"), Listing());
  const bool as_root = geteuid() == 0;
  const struct {
    mode_t umask;
    int old_mode;  // -1: no old .FIX
    bool other_owner;
    mode_t mode;
  } cases[] = {
      {000, -1, false, 0666},    {002, -1, false, 0664},   {022, -1, false, 0644},
      {022, 0600, false, 0600},  {000, 0640, false, 0640}, {077, 0444, false, 0444},
      {022, 06755, false, 0755}, {022, 0640, true, 0640},
  };
  for (const auto& c : cases) {
    // Wine's server creates files with its own umask, set when it started,
    // and Windows keeps no mode.
    if (TestingWindowsBuild() && (c.umask != 022 || c.old_mode != -1)) continue;
    if (c.other_owner && !as_root) {
      SkipRow("giving the old .FIX another owner needs root");
      continue;
    }
    unlink(Path("DEMO.FIX").c_str());
    if (c.old_mode >= 0) {
      WriteFile(Path("DEMO.FIX"), "older\r\n");
      ASSERT_EQ(chmod(Path("DEMO.FIX").c_str(), static_cast<mode_t>(c.old_mode)), 0);
      if (c.other_owner) ASSERT_EQ(chown(Path("DEMO.FIX").c_str(), 12345, 23456), 0);
    }
    RunOptions options;
    options.umask = c.umask;
    ASSERT_EQ(Run({"DEMO"}, options).status, 0);
    struct stat status;
    ASSERT_EQ(stat(Path("DEMO.FIX").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode) << "umask " << c.umask << ", old " << c.old_mode;
    if (c.other_owner) {
      EXPECT_EQ(status.st_uid, 12345u);
      EXPECT_EQ(status.st_gid, 23456u);
    }
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
  }
}

TEST_F(EndToEnd, RefusesToOverwriteTheListing) {
  const std::string b39(39, 'b');
  struct {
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
    WriteFile(Path(c.listing), Listing());
    if (!c.symlink.empty()) ASSERT_EQ(symlink(c.listing.c_str(), Path(c.symlink).c_str()), 0);
    if (!c.hard_link.empty())
      ASSERT_EQ(link(Path(c.listing).c_str(), Path(c.hard_link).c_str()), 0);
    const std::string before = Tree();
    Result result = Run(c.args);
    EXPECT_EQ(result.status, 4) << c.args[0];
    EXPECT_EQ(result.out, kBanner + kWouldOverwrite);
    EXPECT_EQ(ReadFile(Path(c.listing)), Listing());
    EXPECT_EQ(Tree(), before) << c.args[0];
    for (const std::string& name : {c.listing, c.symlink, c.hard_link}) {
      if (!name.empty()) unlink(Path(name).c_str());
    }
  }
}

// A device or a pipe at the output name, or a link to one, is written as it
// is; a link to a file is replaced by the output, its target untouched.
TEST_F(EndToEnd, WritesADeviceAsItIsAndReplacesALink) {
  WriteFile(Path("DEMO.LST"), Listing());
  WriteFile(Path("other.txt"), "another file\r\n");
  ASSERT_EQ(symlink("/dev/null", Path("DEMO.FIX").c_str()), 0);
  Result result = Run({"DEMO"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kBanner);
  char target[64] = {};
  EXPECT_GT(readlink(Path("DEMO.FIX").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/null");
  ASSERT_EQ(unlink(Path("DEMO.FIX").c_str()), 0);

  ASSERT_EQ(symlink("other.txt", Path("DEMO.FIX").c_str()), 0);
  result = Run({"DEMO"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
  EXPECT_EQ(ReadFile(Path("other.txt")), "another file\r\n");
  struct stat status;
  ASSERT_EQ(lstat(Path("DEMO.FIX").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link was written through";
  ASSERT_EQ(unlink(Path("DEMO.FIX").c_str()), 0);

  // A pipe with a reader: what the reader gets is the output.
  ASSERT_EQ(mkfifo(Path("DEMO.FIX").c_str(), 0644), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    std::string command = "cat '" + Path("DEMO.FIX") + "' > '" + base_ + "/piped'";
    _exit(std::system(command.c_str()) == 0 ? 0 : 1);
  }
  result = Run({"DEMO"});
  int reader_status = 0;
  waitpid(reader, &reader_status, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(StatusOf(reader_status), 0);
  EXPECT_EQ(ReadFile(base_ + "/piped"), Cleaned());
  EXPECT_EQ(Entries(), "DEMO.FIX\nDEMO.LST\nother.txt\n");
  EXPECT_EQ(ReadFile(Path("DEMO.LST")), Listing());
}

// Seen through an overlay, a file has another device number than in the
// folder beneath it: a link from the overlay to the listing beneath must
// not be taken for another file and written through.
TEST_F(EndToEnd, ALinkAcrossTwoViewsOfTheListingIsReplaced) {
  for (const char* folder : {"lower", "upper", "work", "merged"}) {
    ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
  }
  WriteFile(Path("lower/PROG.LST"), Listing());
  if (!Mount("overlay", Path("merged"),
             "lowerdir=" + Path("lower") + ",upperdir=" + Path("upper") +
                 ",workdir=" + Path("work"))) {
    GTEST_SKIP() << "cannot mount an overlay here (needs root): " << std::strerror(errno);
  }
  ASSERT_EQ(symlink(Path("lower/PROG.LST").c_str(), Path("merged/PROG.FIX").c_str()), 0);
  RunOptions options;
  options.folder = Path("merged");
  Result result = Run({"PROG"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(ReadFile(Path("lower/PROG.LST")), Listing());
  EXPECT_EQ(ReadFile(Path("merged/PROG.FIX")), Cleaned());
  struct stat status;
  ASSERT_EQ(lstat(Path("merged/PROG.FIX").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link was written through";
}

// Forks a process that does `step` in the folder again and again until the
// returned guard goes.
struct Meddler {
  pid_t pid;
  ~Meddler() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

template <typename Step>
pid_t StartMeddler(const std::string& folder, Step step) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(1);
    for (long i = 0; i < 50000000; ++i) step(i);
    _exit(0);
  }
  return pid;
}

// Forks a process that renames the files A and B in turn over name.
pid_t SwapOver(const std::string& folder, const char* name) {
  return StartMeddler(folder, [name](long i) {
    // A rename between two names of one file does nothing: the name goes first.
    unlink("PROG.NEW");
    if (link(i % 2 == 0 ? "A" : "B", "PROG.NEW") == 0) rename("PROG.NEW", name);
  });
}

// Someone else in the folder turns the output name into a link to the
// listing and back, again and again, while the tool runs: whenever the
// name changes, no run may write into the listing.
TEST_F(EndToEnd, NoRaceOnTheOutputNameHarmsTheListing) {
  WriteFile(Path("PROG.LST"), Listing());
  pid_t flipper = StartMeddler(dir_, [](long) {
    unlink("PROG.FIX");
    if (symlink("PROG.LST", "PROG.FIX") != 0) return;
  });
  ASSERT_GE(flipper, 0);
  Meddler stop{flipper};
  int statuses[5] = {};
  for (int run = 0; run < 300; ++run) {
    const int status = RacedRun(run);
    ASSERT_GE(status, 0);
    ++statuses[status];
    ASSERT_EQ(ReadFile(Path("PROG.LST")), Listing()) << "run " << run;
    ASSERT_TRUE(LeftOver().empty()) << "run " << run << " left its new file";
  }
  RecordProperty("cleaned", statuses[0]);
  RecordProperty("refused", statuses[4]);
}

// With PROG.FIX a link to PROG.LST, someone else renames one of two files
// over PROG.LST again and again: the file then at the name is not the open
// listing, but it is a listing all the same, and no run may write to it.
TEST_F(EndToEnd, NoListingSwappedInIsHarmed) {
  const std::string other = "another listing\r\n";
  WriteFile(Path("A"), Listing());
  WriteFile(Path("B"), other);
  ASSERT_EQ(link(Path("A").c_str(), Path("PROG.LST").c_str()), 0);
  pid_t swapper = SwapOver(dir_, "PROG.LST");
  ASSERT_GE(swapper, 0);
  Meddler stop{swapper};
  int statuses[5] = {};
  for (int run = 0; run < 300; ++run) {
    unlink(Path("PROG.FIX").c_str());
    ASSERT_EQ(symlink("PROG.LST", Path("PROG.FIX").c_str()), 0);
    const int status = RacedRun(run);
    ASSERT_GE(status, 0);
    ++statuses[status];
    ASSERT_EQ(ReadFile(Path("A")), Listing()) << "run " << run;
    ASSERT_EQ(ReadFile(Path("B")), other) << "run " << run;
    ASSERT_TRUE(LeftOver().empty()) << "run " << run << " left its new file";
  }
  RecordProperty("cleaned", statuses[0]);
  RecordProperty("failed", statuses[3]);
  RecordProperty("refused", statuses[4]);
}

// Started with standard descriptors closed, the tool must not take the
// listing or the output as its standard output: the banner and the report
// never land in the output. Where no descriptor is left to open /dev/null
// on, it ends with status 3 before it writes or opens anything.
TEST_F(EndToEnd, ClosedStandardDescriptorsNeverCarryTheOutput) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows hands out no descriptor numbers";
  WriteFile(Path("DEMO.LST"), Listing());
  ASSERT_EQ(symlink("/proc/self/mem", Path("MEM.LST").c_str()), 0);
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 2}, {0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    const bool out_open = std::find(closed.begin(), closed.end(), 1) == closed.end();
    RunOptions options;
    options.closed = closed;
    Result cleaned = Run({"DEMO"}, options);
    EXPECT_EQ(cleaned.status, 0) << closed.size() << " closed";
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << closed.size() << " closed";
    Result failed = Run({"MEM"}, options);
    EXPECT_EQ(failed.status, 3) << closed.size() << " closed";
    EXPECT_EQ(Entries(), "DEMO.FIX\nDEMO.LST\nMEM.LST\n") << closed.size() << " closed";
    if (out_open) {
      EXPECT_EQ(cleaned.out, kBanner);
      EXPECT_EQ(failed.out, kBanner + kReport);
    }
    unlink(Path("DEMO.FIX").c_str());
    // Held where the output is put: each closed one is /dev/null by then.
    options.traced = true;
    const pid_t tool = Start({"DEMO"}, options);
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
    EXPECT_EQ(Wait(tool).status, 0);
    unlink(Path("DEMO.FIX").c_str());
  }
#if !defined(__SANITIZE_ADDRESS__)
  // (A sanitized tool's runtime needs descriptors of its own before the tool starts.)
  RunOptions no_room;
  no_room.closed = {0, 1};
  no_room.open_files = 1;  // room for standard input only
  Result result = Run({"DEMO"}, no_room);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Entries(), "DEMO.LST\nMEM.LST\n");
#endif
}

// LF line ends give no line: the empty .FIX stays and the run says why.
TEST_F(EndToEnd, ReportsAListingWithoutCrLineEnds) {
  std::string lf_only;
  for (char byte : Listing())
    if (byte != '\r') lf_only += byte;
  WriteFile(Path("UNIX.LST"), lf_only);
  Result result = Run({"UNIX"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out, kBanner + kNoLineEnds);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(Path("UNIX.FIX")), "");
  EXPECT_EQ(Entries(), "UNIX.FIX\nUNIX.LST\n");
}

// File failures after the listing is open end the run with the report, and
// leave the folder as it was: an old .FIX as it was, or none.
TEST_F(EndToEnd, FileFailuresStopWithTheReportAndChangeNothing) {
  WriteFile(Path("DEMO.LST"), Listing());
  ASSERT_EQ(symlink("/proc/self/mem", Path("MEM.LST").c_str()), 0);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("sub/DEMO.FIX").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../DEMO.LST", Path("sub/DEMO.LST").c_str()), 0);
  ASSERT_EQ(mkdir(Path("full").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", Path("full/DEMO.FIX").c_str()), 0);
  ASSERT_EQ(symlink("../DEMO.LST", Path("full/DEMO.LST").c_str()), 0);
  const char* const words[] = {
      "sub/DEMO",   // a folder at the output name
      "full/DEMO",  // a device that is full
      "MEM",        // a read refused
  };
  for (const char* old_output : {"", "an older result\r\n"}) {
    if (*old_output != '\0') WriteFile(Path("MEM.FIX"), old_output);
    const std::string before = Entries() + Entries(Path("sub")) + Entries(Path("full"));
    for (const char* word : words) {
      Result result = Run({word});
      EXPECT_EQ(result.status, 3) << word;
      EXPECT_EQ(result.out, kBanner + kReport) << word;
      EXPECT_EQ(result.err, "") << word;
      EXPECT_EQ(Entries() + Entries(Path("sub")) + Entries(Path("full")), before) << word;
      EXPECT_EQ(ReadFile(Path("MEM.FIX")), old_output) << word;
      EXPECT_EQ(ReadFile(Path("DEMO.LST")), Listing());
    }
  }
}

// A run stopped part way (a size limit, a full disk) leaves the old .FIX
// byte for byte as it was, and no other file.
TEST_F(EndToEnd, AFailedRunKeepsTheOldOutput) {
  const std::string listing = Lines(2000);
  const std::string old_output = "an older result\r\n";
  WriteFile(Path("BIG.LST"), listing);
  ASSERT_EQ(mkdir(Path("small").c_str(), 0755), 0);
  std::vector<std::pair<std::string, RunOptions>> cases;
  if (std::system("command -v prlimit > /dev/null") == 0 && !TestingWindowsBuild()) {
    // Windows has no limit on the size of a process's files.
    cases.push_back({"BIG", Wrapped({"prlimit", "--fsize=4096"})});
  }
  if (Mount("tmpfs", Path("small"), "size=64k")) {
    ASSERT_EQ(symlink(Path("BIG.LST").c_str(), Path("small/BIG.LST").c_str()), 0);
    cases.push_back({"small/BIG", {}});
  }
  if (cases.empty()) GTEST_SKIP() << "neither prlimit nor a mount of a small file system";
  for (const auto& [word, options] : cases) {
    const std::string output = Path(word + ".FIX");
    WriteFile(output, old_output);
    const std::string before = Entries() + Entries(Path("small"));
    Result result = Run({word}, options);
    EXPECT_EQ(result.status, 3) << word;
    EXPECT_EQ(result.out, kBanner + kReport) << word;
    EXPECT_EQ(ReadFile(output), old_output) << word;
    EXPECT_EQ(Entries() + Entries(Path("small")), before) << word;
  }
}

// Stopped by any signal that ends a process while it reads, the run
// removes its new file and ends by that signal: the folder holds what it
// held before. The listing is a pipe, so the run is surely part way when
// the signal comes. A kill cannot be caught: where the new file has a name
// from the start, it may stay, and the next run does not trip over it.
TEST_F(EndToEnd, ASignalLeavesTheFolderAsItWas) {
  const std::string lines = Lines(6000);
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  WriteFile(Path("PROG.FIX"), "an older result\r\n");
  const std::string before = Entries();
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGALRM, SIGTERM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGKILL};
  // Wine takes SIGINT for Ctrl-C; a Windows program has no other signals.
  if (TestingWindowsBuild()) signals = {SIGINT, SIGTERM, SIGHUP};
  for (int signal_number : signals) {
    Result result = RunOnPipe("PROG", lines, {}, [&](pid_t tool) {
      kill(tool, signal_number);
      // Ended before the rest of the listing comes (Wine takes its time).
      siginfo_t ended;
      waitid(P_PID, static_cast<id_t>(tool), &ended, WEXITED | WNOWAIT);
    });
    if (TestingWindowsBuild()) {
      EXPECT_NE(result.status, 0) << signal_number << ": a script would take it for success";
    } else {
      EXPECT_EQ(result.status, 128 + signal_number);
    }
    EXPECT_EQ(result.out, kBanner) << signal_number;
    if (signal_number == SIGKILL && kNamedNewFile) {
      const std::vector<std::string> left = LeftOver();
      EXPECT_LE(left.size(), 1U);
      for (const std::string& name : left) unlink(Path(name).c_str());
    }
    EXPECT_EQ(Entries(), before) << signal_number;
    EXPECT_EQ(ReadFile(Path("PROG.FIX")), "an older result\r\n") << signal_number;
  }
}

// A signal the caller set to be ignored (nohup, a shell's background job)
// stays ignored: the run goes on to its end.
TEST_F(EndToEnd, SignalsTheCallerIgnoredStayIgnored) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows program inherits no ignored signals";
  const std::string lines = Lines(6000);
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGUSR1}) {
    RunOptions options;
    options.ignored = {signal_number};
    Result result =
        RunOnPipe("PROG", lines, options, [&](pid_t tool) { kill(tool, signal_number); });
    EXPECT_EQ(result.status, 0) << signal_number;
    EXPECT_TRUE(ReadFile(Path("PROG.FIX")) == lines) << signal_number;
  }
}

// A signal that comes while the new file is being given a name is held
// until the name and the run's record of it agree, and then removes it: the
// folder is as it was, the old .FIX as it was or the new one whole.
TEST_F(EndToEnd, ASignalWhileTheNewFileIsNamedLeavesNoFileBehind) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the system calls traced are Linux's";
  WriteFile(Path("DEMO.LST"), Listing());
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    WriteFile(Path("DEMO.FIX"), "an older result\r\n");
    const std::string before = Entries();
    RunOptions options;
    options.traced = true;
    const pid_t tool = Start({"DEMO"}, options);
    // Unnamed, the new file is first linked at DEMO.FIX, refused, then at a
    // name of its own; named from the start, it is renamed once.
    const Hold hold = kNamedNewFile ? HoldAtSystemCall(tool, kRenameCalls, 1, false)
                                    : HoldAtSystemCall(tool, kLinkCalls, 2, false);
    if (hold == Hold::kCannotTrace) GTEST_SKIP() << "this system lets no process be traced";
    ASSERT_EQ(hold, Hold::kHeld) << signal_number;
    kill(tool, signal_number);
    Release(tool);
    Result result = Wait(tool);
    EXPECT_EQ(result.status, 128 + signal_number);
    EXPECT_EQ(Entries(), before) << signal_number;
    const std::string output = ReadFile(Path("DEMO.FIX"));
    EXPECT_TRUE(output == "an older result\r\n" || output == Cleaned()) << signal_number;
  }
}

// Killed at any moment, a run leaves no cut-short .FIX, and a file of
// another name only in the instant between naming its new file and the
// rename that replaces an old .FIX (at any moment, where the new file has
// a name from the start). A first run has no such instant: its new file
// is linked at the .FIX name itself. What a kill leaves does not stop the
// next run.
TEST_F(EndToEnd, AKillLeavesNoPartialFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the system calls traced are Linux's";
  WriteFile(Path("DEMO.LST"), Listing());
  const struct {
    const char* name;
    bool old_output;
    const std::vector<long>& calls;
    int nth;
    bool at_exit;
    bool may_leave_new_file;
    bool leaves_output;
  } cases[] = {
      {"first run, at the link", false, kLinkCalls, 1, false, false, false},
      {"first run, past the link", false, kLinkCalls, 1, true, false, true},
      {"first run, at the rename", false, kRenameCalls, 1, false, true, false},
      {"rerun, at the link", true, kLinkCalls, 2, false, false, false},
      {"rerun, at the rename", true, kRenameCalls, 1, false, true, false},
  };
  for (const auto& c : cases) {
    // Where the new file is named from the start, nothing is linked.
    if (kNamedNewFile && &c.calls == &kLinkCalls) continue;
    if (!kNamedNewFile && !c.old_output && &c.calls == &kRenameCalls) continue;
    unlink(Path("DEMO.FIX").c_str());
    if (c.old_output) WriteFile(Path("DEMO.FIX"), "an older result\r\n");
    const std::string before = Entries();
    RunOptions options;
    options.traced = true;
    const pid_t tool = Start({"DEMO"}, options);
    const Hold hold = HoldAtSystemCall(tool, c.calls, c.nth, c.at_exit);
    if (hold == Hold::kCannotTrace) GTEST_SKIP() << "this system lets no process be traced";
    ASSERT_EQ(hold, Hold::kHeld) << c.name;
    kill(tool, SIGKILL);
    EXPECT_EQ(Wait(tool).status, 128 + SIGKILL) << c.name;
    const std::vector<std::string> left = LeftOver();
    EXPECT_LE(left.size(), c.may_leave_new_file ? 1U : 0U) << c.name;
    for (const std::string& name : left) {
      EXPECT_EQ(ReadFile(Path(name)), Cleaned()) << c.name << ": whole, if left";
      EXPECT_EQ(Run({"DEMO"}).status, 0) << c.name << ": the next run";
      EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << c.name << ": the next run";
      unlink(Path(name).c_str());
    }
    if (!left.empty()) continue;
    EXPECT_EQ(Entries(), c.leaves_output ? "DEMO.FIX\nDEMO.LST\n" : before) << c.name;
    const std::string output = ReadFile(Path("DEMO.FIX"));
    EXPECT_EQ(output, c.leaves_output ? Cleaned()
                      : c.old_output  ? "an older result\r\n"
                                      : "")
        << c.name;
  }
}

// A folder on the word's path that is switched to another while the listing
// is read changes nothing: the output lands beside the listing that was read.
TEST_F(EndToEnd, AFolderSwitchedMidRunChangesNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows cannot switch a folder in use";
  const std::string lines = Lines(6000);
  ASSERT_EQ(mkdir(Path("A").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("B").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("A/P.LST").c_str(), 0644), 0);
  WriteFile(Path("B/P.LST"), "another listing\r\n");
  ASSERT_EQ(symlink("A", Path("sub").c_str()), 0);
  Result result = RunOnPipe("sub/P", lines, {}, [&](pid_t) {
    ASSERT_EQ(symlink("B", Path("sub.new").c_str()), 0);
    ASSERT_EQ(rename(Path("sub.new").c_str(), Path("sub").c_str()), 0);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(ReadFile(Path("A/P.FIX")) == lines);
  EXPECT_EQ(Entries(Path("A")), "P.FIX\nP.LST\n");
  EXPECT_EQ(Entries(Path("B")), "P.LST\n");
}

// A device, terminal or socket at the .FIX name that refuses to be opened is
// a file failure: it is not replaced by a file.
TEST_F(EndToEnd, ASpecialFileThatWillNotOpenIsKept) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "these special files are Linux's";
  WriteFile(Path("PROG.LST"), Listing());
  struct Case {
    const char* name;
    bool made;
    bool new_session;
  };
  std::vector<Case> cases;
  // A socket opens for nobody.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = Path("SOCK.FIX");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("PROG.LST", Path("SOCK.LST").c_str()), 0);
  cases.push_back({"SOCK", true, false});
  // The terminal, for a run that has none.
  ASSERT_EQ(symlink("/dev/tty", Path("TTY.FIX").c_str()), 0);
  ASSERT_EQ(symlink("PROG.LST", Path("TTY.LST").c_str()), 0);
  cases.push_back({"TTY", true, true});
  // A device with no driver behind it (root only; where none has one).
  const bool node = mknod(Path("NODEV.FIX").c_str(), S_IFCHR | 0666, makedev(4095, 4095)) == 0;
  const int opened = node ? open(Path("NODEV.FIX").c_str(), O_WRONLY | O_NONBLOCK) : -1;
  if (opened >= 0) close(opened);
  ASSERT_EQ(symlink("PROG.LST", Path("NODEV.LST").c_str()), 0);
  cases.push_back({"NODEV", node && opened < 0, false});
  for (const Case& c : cases) {
    if (!c.made) {
      SkipRow(std::string(c.name) + ": a device node needs root, and a number no driver has");
      continue;
    }
    const std::string before = Tree();
    RunOptions options;
    options.new_session = c.new_session;
    Result result = Run({c.name}, options);
    EXPECT_EQ(result.status, 3) << c.name;
    EXPECT_EQ(result.out, kBanner + kReport) << c.name;
    EXPECT_EQ(Tree(), before) << c.name;
    struct stat status;
    ASSERT_EQ(lstat(Path(std::string(c.name) + ".FIX").c_str(), &status), 0);
    EXPECT_FALSE(S_ISREG(status.st_mode)) << c.name << ": replaced by a file";
  }
  close(server);
}

// A symbolic link at the .FIX name to a regular file is replaced; the file
// it leads to is never opened for writing: its bytes, times and file number
// stay, and no one closed it after writing.
TEST_F(EndToEnd, ALinkAtTheNameIsNeverOpenedForWriting) {
  WriteFile(Path("DEMO.LST"), Listing());
  WriteFile(Path("other.txt"), "another file\r\n");
  ASSERT_EQ(symlink("other.txt", Path("DEMO.FIX").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(Path("other.txt").c_str(), &before), 0);
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(
      inotify_add_watch(watch, Path("other.txt").c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB),
      0);
  EXPECT_EQ(Run({"DEMO"}).status, 0);
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "other.txt was opened for writing";
  close(watch);
  struct stat after;
  ASSERT_EQ(stat(Path("other.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(ReadFile(Path("other.txt")), "another file\r\n");
  EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
}

// Started with descriptors of other files open (a build tool's, a shell's),
// the tool writes only to its .FIX: every inherited file keeps its bytes.
// The gaps put the tool's own descriptors on numbers whose digits, read
// backwards, are inherited ones.
TEST_F(EndToEnd, InheritedDescriptorsAreNeverWritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows hands out no descriptor numbers";
  WriteFile(Path("DEMO.LST"), Listing());
  for (int gap : {3, 10, 11, 19, 29}) {
    RunOptions options;
    for (int fd = 3; fd <= 40; ++fd) {
      if (fd >= gap && fd < gap + 3) continue;
      WriteFile(base_ + "/inherited-" + std::to_string(fd), "file " + std::to_string(fd) + "\n");
      options.inherited.push_back(fd);
    }
    Result result = Run({"DEMO"}, options);
    EXPECT_EQ(result.status, 0) << "gap at " << gap;
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << "gap at " << gap;
    for (int fd : options.inherited) {
      EXPECT_EQ(ReadFile(base_ + "/inherited-" + std::to_string(fd)),
                "file " + std::to_string(fd) + "\n")
          << "gap at " << gap;
    }
  }
}

// The word PROG.FIX names the listing and the output at once: refused every
// time, while someone swaps two files over that name, and neither harmed.
TEST_F(EndToEnd, TheWordThatIsItsOwnOutputIsAlwaysRefused) {
  const std::string other = "another listing\r\n";
  WriteFile(Path("A"), Listing());
  WriteFile(Path("B"), other);
  ASSERT_EQ(link(Path("A").c_str(), Path("PROG.FIX").c_str()), 0);
  pid_t swapper = SwapOver(dir_, "PROG.FIX");
  ASSERT_GE(swapper, 0);
  {
    Meddler stop{swapper};
    for (int run = 0; run < 200; ++run) {
      ASSERT_EQ(Run({"PROG.FIX"}).status, 4) << "run " << run;
      ASSERT_EQ(ReadFile(Path("A")), Listing()) << "run " << run;
      ASSERT_EQ(ReadFile(Path("B")), other) << "run " << run;
    }
  }
  EXPECT_TRUE(LeftOver().empty());
}

// A name made a hard link to the listing while it is read is refused at the
// last test before the output is put: the listing, a pipe here, stays at
// both names, and no other file is left. Windows may refuse the rename
// itself first (status 3), as cleanly.
TEST_F(EndToEnd, ALateLinkToTheListingIsRefused) {
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  Result result = RunOnPipe("PROG", Lines(6000), {}, [&](pid_t) {
    ASSERT_EQ(link(Path("PROG.LST").c_str(), Path("PROG.FIX").c_str()), 0);
  });
  if (TestingWindowsBuild() && result.status == 3) {
    EXPECT_EQ(result.out, kBanner + kReport);
  } else {
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, kBanner + kWouldOverwrite);
  }
  EXPECT_EQ(Entries(), "PROG.FIX\nPROG.LST\n");
  struct stat listing;
  struct stat output;
  ASSERT_EQ(lstat(Path("PROG.LST").c_str(), &listing), 0);
  ASSERT_EQ(lstat(Path("PROG.FIX").c_str(), &output), 0);
  EXPECT_TRUE(S_ISFIFO(output.st_mode));
  EXPECT_EQ(output.st_ino, listing.st_ino);
}

// Names in any letters: the tool takes the bytes (UTF-8) as they are, and on
// Windows meets the system in UTF-16.
TEST_F(EndToEnd, CleansListingsNamedInAnyLetters) {
  for (const char* word : {"Łódź", "Ωmega", "日本", "Blink.X/Ωmega"}) {
    mkdir(Path("Blink.X").c_str(), 0755);
    const std::string listing = Path(std::string(word) + ".LST");
    WriteFile(listing, Listing());
    Result result = Run({word});
    EXPECT_EQ(result.status, 0) << word;
    EXPECT_EQ(result.out, kBanner) << word;
    EXPECT_EQ(ReadFile(Path(std::string(word) + ".FIX")), Cleaned()) << word;
  }
}

// On Windows: a read-only .FIX is kept (status 3); one that another program
// holds open for a moment is waited for, for a second, and replaced; one
// held longer is kept (status 3); a listing another program holds open for
// writing is read. No other file is left.
TEST_F(EndToEnd, FilesHeldOrProtectedOnWindows) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "what Windows does with files held open";
  const std::string tool = ToolCommand().back();
  const std::string holder = tool.substr(0, tool.rfind('/') + 1) + "hold_file.exe";
  if (access(holder.c_str(), R_OK) != 0) {
    GTEST_SKIP() << holder << " not built: cmake --build <the Windows build> --target hold_file";
  }
  WriteFile(Path("PROG.LST"), Listing());
  const struct {
    const char* name;
    const char* held;  // the file held open, or null
    const char* how;
    const char* seconds;
    bool read_only;
    int status;
  } cases[] = {
      {"read-only .FIX", nullptr, "", "", true, 3},
      {".FIX held a moment", "PROG.FIX", "read", "0.8", false, 0},
      {".FIX held long", "PROG.FIX", "read", "6", false, 3},
      {"listing held for writing", "PROG.LST", "write", "6", false, 0},
  };
  for (const auto& c : cases) {
    const std::string old_output = "an older result\r\n";
    chmod(Path("PROG.FIX").c_str(), 0644);
    WriteFile(Path("PROG.FIX"), old_output);
    if (c.read_only) ASSERT_EQ(chmod(Path("PROG.FIX").c_str(), 0444), 0);
    const std::string before = Entries();
    pid_t held = -1;
    if (c.held != nullptr) {
      std::vector<std::string> command = ToolCommand();
      command.back() = holder;
      command.insert(command.end(), {c.how, c.seconds, c.held});
      held = StartHolder(command);
      ASSERT_GE(held, 0) << c.name;
    }
    Result result = Run({"PROG"});
    if (held >= 0) {
      kill(held, SIGKILL);
      waitpid(held, nullptr, 0);
    }
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(ReadFile(Path("PROG.FIX")), c.status == 0 ? Cleaned() : old_output) << c.name;
    EXPECT_EQ(Entries(), before) << c.name;
    EXPECT_EQ(ReadFile(Path("PROG.LST")), Listing());
  }
}

// As a user who is not root, where permissions count: a read-only .FIX of
// the user's is replaced as any file in a folder the user may write; a
// read-only listing that the output name links to is refused; a folder the
// user may not write is a failed create. The tool runs as a copy in the
// test's own folder, which that user can reach wherever the build is.
TEST_F(EndToEnd, PermissionsAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  if (TestingWindowsBuild()) GTEST_SKIP() << "Wine's folder belongs to root";
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  RunOptions options;
  options.uid = kNobody;
  options.tool = base_ + "/sornel";
  WriteFile(options.tool, ReadFile(SORNEL_BINARY));
  ASSERT_EQ(chmod(options.tool.c_str(), 0755), 0);
  const Result started = Run({}, options);
  if (started.status != 1) {
    GTEST_SKIP() << "the tool cannot be started as user " << kNobody << " here (status "
                 << started.status << ")";
  }
  ASSERT_EQ(mkdir(Path("mine").c_str(), 0755), 0);
  ASSERT_EQ(chown(Path("mine").c_str(), kNobody, kNobody), 0);
  const struct {
    const char* word;
    mode_t listing_mode;
    const char* hard_link;  // a name made a hard link to the listing
    int status;
    std::string output;
  } cases[] = {
      {"mine/PROG", 0644, nullptr, 0, Cleaned()},
      {"mine/RO", 0444, "mine/RO.FIX", 4, Listing()},
      {"THEIRS", 0644, nullptr, 3, ""},
  };
  for (const auto& c : cases) {
    const std::string listing = Path(std::string(c.word) + ".LST");
    const std::string output = Path(std::string(c.word) + ".FIX");
    WriteFile(listing, Listing());
    ASSERT_EQ(chmod(listing.c_str(), c.listing_mode), 0);
    if (c.hard_link != nullptr) {
      ASSERT_EQ(link(listing.c_str(), Path(c.hard_link).c_str()), 0);
    } else if (c.status == 0) {
      WriteFile(output, "an older, read-only result\r\n");
      ASSERT_EQ(chmod(output.c_str(), 0444), 0);
      ASSERT_EQ(chown(output.c_str(), kNobody, kNobody), 0);
    }
    const std::string before = Entries() + Entries(Path("mine"));
    Result result = Run({c.word}, options);
    EXPECT_EQ(result.status, c.status) << c.word;
    EXPECT_EQ(ReadFile(listing), Listing()) << c.word;
    EXPECT_EQ(ReadFile(output), c.output) << c.word;
    EXPECT_EQ(Entries() + Entries(Path("mine")), before) << c.word;
  }
}

}  // namespace
