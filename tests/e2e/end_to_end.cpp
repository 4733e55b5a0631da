/*
 * Runs the tool in a child process and gathers what came of it: exit status or signal, and both
 * output streams. SetUp makes a temporary folder with a work folder inside; captured output and
 * lists of names go beside the work folder, so that they stay out of its entries. Start forks,
 * BecomeTool readies the child and executes the command, and Wait reaps it and reads the captured
 * output. The runs of a test share the same two capture files, so one must be waited for before
 * the next starts. AwaitChild bounds a single run, an alarm the whole test.
 */
#include "e2e/end_to_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "e2e/tracing.h"

namespace sornel::e2e {

std::string Lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "0000   3007           00012         movlw   7\r\n";
  return lines;
}

// A file that cannot be opened reads as the empty string, the same as an empty file. Reading to
// the end, without asking for a size first, also suits the files under /proc.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  // Inside single quotes only the quote itself is special, so each one closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char byte : text) word += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return word + "'";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> ToolCommand() {
  const char* command = std::getenv("SORNEL_E2E_COMMAND");
  // An empty variable counts as an unset one. Otherwise the words are split at white space alone:
  // quotes in the variable group nothing.
  if (command == nullptr || *command == '\0') return {SORNEL_BINARY};
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

bool TestingWindowsBuild() {
  // The last word is the tool, whatever runs it: for "wine /x/sornel.exe" that is the .exe, while
  // the first word is Wine itself.
  const std::string tool = ToolCommand().back();
  return tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0;
}

bool EndsWith(const std::string& text, const std::string& part) {
  // The size is compared first, as the subtraction would wrap round for a text shorter than the
  // part.
  return text.size() >= part.size() &&
         text.compare(text.size() - part.size(), part.size(), part) == 0;
}

bool BeginsWith(const std::string& text, const std::string& part) {
  return text.compare(0, part.size(), part) == 0;
}

void WaitForWineToSettle() {
  if (!TestingWindowsBuild()) return;
  const std::string wine = ToolCommand().front();
  // The server is taken from the same folder as Wine: /opt/bin/wine gives /opt/bin/wineserver.
  // Without a slash rfind gives npos, which wraps to 0 with the 1 added, so the bare name is left
  // for the shell to look up.
  const std::string server = wine.substr(0, wine.rfind('/') + 1) + "wineserver";
  const std::string wait =
      "timeout " + std::to_string(kRunSeconds) + " " + ShellWord(server) + " -w";
  EXPECT_EQ(std::system(wait.c_str()), 0) << wait;
}

// Wine's server works in a folder named by the Wine folder's device and
// inode: server-DEV-INODE, in hex.
pid_t WineServer() {
  const char* prefix = std::getenv("WINEPREFIX");
  const std::string folder =
      prefix != nullptr ? prefix : std::string(std::getenv("HOME")) + "/.wine";
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) return -1;
  char own[64];
  // The leading slash makes the later match cover the folder's whole name: device 0x2a and inode
  // 0x1f3 give "/server-2a-1f3".
  std::snprintf(own, sizeof own, "/server-%lx-%lx", static_cast<unsigned long>(status.st_dev),
                static_cast<unsigned long>(status.st_ino));
  DIR* processes = opendir("/proc");
  pid_t found = -1;
  while (const dirent* entry = processes == nullptr ? nullptr : readdir(processes)) {
    const std::string id = entry->d_name;
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    // readlink adds no closing zero, so the buffer starts as zeros and one byte is held back.
    // Processes that have gone, or whose folder may not be read, are passed over.
    char cwd[4096] = {};
    if (readlink(("/proc/" + id + "/cwd").c_str(), cwd, sizeof cwd - 1) <= 0) continue;
    // The comm file ends with a newline, so its beginning is compared rather than the whole.
    if (EndsWith(cwd, own) && BeginsWith(ReadFile("/proc/" + id + "/comm"), "wineserver")) {
      found = static_cast<pid_t>(std::stol(id));
      break;
    }
  }
  if (processes != nullptr) closedir(processes);
  return found;
}

testing::AssertionResult Ended(const Result& result, const Outcome& outcome) {
  // The signal comes first because such a run has status -1, which would otherwise be reported as
  // a mere wrong status. The first check that fails decides the message.
  if (result.signal != 0) {
    return testing::AssertionFailure()
           << "ended by signal " << result.signal << ", not status " << outcome.status;
  }
  if (result.status != outcome.status) {
    const std::size_t banner = expected::kBanner.size();
    // Output shorter than the banner is shown whole, since substr throws when its start lies past
    // the end.
    const std::string after_banner =
        result.out.size() < banner ? result.out : result.out.substr(banner);
    return testing::AssertionFailure() << "status " << result.status << ", not " << outcome.status
                                       << "; wrote " << testing::PrintToString(after_banner);
  }
  if (result.out != expected::kBanner + outcome.message) {
    return testing::AssertionFailure()
           << "status " << result.status << " but wrote " << testing::PrintToString(result.out);
  }
  if (!result.err.empty()) {
    return testing::AssertionFailure() << "wrote to standard error: " << result.err;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult EndedAsOneOf(const Result& result, const std::vector<Outcome>& outcomes) {
  // Gathers the reason for each outcome that did not fit, so that a failure names them all. An
  // empty list of outcomes is a failure.
  testing::AssertionResult failed = testing::AssertionFailure();
  for (const Outcome& outcome : outcomes) {
    testing::AssertionResult ended = Ended(result, outcome);
    if (ended) return ended;
    failed << ended.message() << "; ";
  }
  return failed;
}

testing::AssertionResult KilledBy(const Result& result, int signal_number) {
  if (result.signal == signal_number) return testing::AssertionSuccess();
  if (result.signal != 0) {
    return testing::AssertionFailure()
           << "ended by signal " << result.signal << ", not " << signal_number;
  }
  return testing::AssertionFailure() << "exited with status " << result.status
                                     << " instead of ending by signal " << signal_number;
}

RunOptions Wrapped(const std::vector<std::string>& wrapper) {
  RunOptions options;
  options.wrapper = wrapper;
  return options;
}

void SkipRow(const std::string& why) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::cout << "[ SKIP ROW ] " << test->test_suite_name() << "." << test->name() << ": " << why
            << "\n";
}

namespace {

// The test that runs, for the word of a test that ran past its time.
char running_test[256];

// The last run started in a session of its own, which the test's process
// group does not hold.
volatile pid_t apart = 0;

// Ends the test program with everything it started: the tool, readers,
// feeders and meddlers are all in its process group.
extern "C" void EndAHungTest(int /*signal_number*/) {
  constexpr char kRanPast[] = "\nran past its time, and ends the tests: ";
  // Only write, kill and _exit act here, calls that a signal handler may make, unlike stream
  // output. The empty body is there to use write's result: nothing more can be done if it fails.
  if (write(STDOUT_FILENO, kRanPast, sizeof kRanPast - 1) < 0 ||
      write(STDOUT_FILENO, running_test, std::strlen(running_test)) < 0) {
  }
  // Must come before the kill of the group, which includes this very process and ends it.
  if (apart > 0) kill(apart, SIGKILL);
  kill(0, SIGKILL);
  _exit(1);
}

}  // namespace

void EndToEnd::SetUp() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::snprintf(running_test, sizeof running_test, "%s.%s\n", test->test_suite_name(),
                test->name());
  // A group of its own, so that a test past its time ends all it started
  // and nothing of whoever started the tests.
  if (getpgrp() != getpid()) setpgid(0, 0);
  // The handler is set before the alarm that needs it, and after the process group, since its
  // kill(0) reaches the whole group this process is in.
  signal(SIGALRM, EndAHungTest);
  alarm(kTestSeconds);
  // A write to a pipe whose reader, the tool, has ended fails instead.
  signal(SIGPIPE, SIG_IGN);
  // The files a case makes have the modes it asks for, whatever the
  // umask of whoever runs the tests.
  umask(022);
  // Where temporary files go here: TMPDIR, as mktemp has it, else /tmp.
  const char* temporary = std::getenv("TMPDIR");
  std::string base = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                     "/sornel-e2e-XXXXXX";
  // mkdtemp replaces the six X in place, so the name is only final, and only copied to base_,
  // after this call.
  ASSERT_NE(mkdtemp(base.data()), nullptr) << base << ": " << std::strerror(errno);
  base_ = base;
  dir_ = base_ + "/work";
  ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
}

void EndToEnd::TearDown() {
  // Stopped first, so that the clean-up itself is not cut short. The mounts and append-only flags
  // must then go before the rm: it would reach into a file system still mounted, and could delete
  // nothing from an append-only folder.
  alarm(0);
  for (const std::string& mount : mounts_) umount2(mount.c_str(), MNT_DETACH);
  for (const std::string& folder : append_only_) {
    EXPECT_EQ(std::system(("chattr -a " + ShellWord(folder)).c_str()), 0);
  }
  std::string command = "rm -rf " + ShellWord(base_);
  EXPECT_EQ(std::system(command.c_str()), 0);
}

bool EndToEnd::MakeAppendOnly(const std::string& folder) {
  if (std::system(("chattr +a " + ShellWord(folder) + " 2> /dev/null").c_str()) != 0) return false;
  append_only_.push_back(folder);
  return true;
}

bool EndToEnd::Mount(const std::string& type, const std::string& at, const std::string& options) {
  if (mount(type.c_str(), at.c_str(), type.c_str(), 0, options.c_str()) != 0) return false;
  // Put at the front, so that TearDown unmounts the latest first, as a mount that lies inside an
  // earlier one requires.
  mounts_.insert(mounts_.begin(), at);
  return true;
}

bool EndToEnd::MountBindfs(const std::string& options, std::string* why) {
  if (geteuid() != 0) {
    *why = "mounting a bindfs needs root";
    return false;
  }
  if (std::system("command -v bindfs > /dev/null") != 0) {
    *why = "no bindfs here (Debian: apt-get install bindfs)";
    return false;
  }
  // mkdir fails on a folder that already exists, so this works once in a test, and only if the
  // test has made neither folder itself.
  if (mkdir(Path("under").c_str(), 0755) != 0 || mkdir(Path("over").c_str(), 0755) != 0) {
    *why = "cannot make the folders for bindfs";
    return false;
  }
  const std::string bind = "bindfs " + options + " " + ShellWord(Path("under")) + " " +
                           ShellWord(Path("over")) + " 2> /dev/null";
  if (std::system(bind.c_str()) != 0) {
    *why = "bindfs cannot mount here (no FUSE?)";
    return false;
  }
  mounts_.insert(mounts_.begin(), Path("over"));
  return true;
}

bool HasEnded(pid_t child) {
  siginfo_t ended = {};
  // With WNOHANG a child still running leaves si_pid at the 0 it was set to, so the answer is
  // false. WNOWAIT leaves an ended child to be reaped by AwaitChild, which still needs its status.
  return waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         ended.si_pid == child;
}

// Run sends no SIGKILL: one means that Wine ended the process itself.
bool WineFailedToStart(const Result& run) {
  // Status 1 alone is not enough: a run that wrote anything, if only the banner, stands as the
  // tool's own result.
  return TestingWindowsBuild() && ((run.status == 1 && run.out.empty()) || run.signal == SIGKILL);
}

Result EndToEnd::Run(const std::vector<std::string>& args, const RunOptions& options) const {
  Result result = Wait(Start(args, options));
  // Attempts 0, 1 and 2 may be followed by another, so there are four starts at most. Each start
  // truncates the capture files, so the result holds the last run's output only.
  for (int attempt = 0; MayStartAgain(attempt, result); ++attempt) {
    result = Wait(Start(args, options));
  }
  return result;
}

namespace {

// The child's side of Start, from the fork to the exec: never returns.
[[noreturn]] void BecomeTool(const std::vector<std::string>& command, const RunOptions& options,
                             const std::string& folder, const std::string& out,
                             const std::string& err, const std::string& base) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // Opened while the child is still the user who started the tests: base_ is that user's, and
  // another user set further down might not be able to create files there.
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
      chdir(folder.c_str()) != 0) {
    // Every failure before the exec ends in 127, the status shells use for a command that cannot
    // be run. _exit skips the exit handlers and stream buffers copied from the test program by the
    // fork.
    _exit(127);
  }
  // The duplicates on 1 and 2 stay; the first numbers would otherwise pass to the tool as extra
  // open descriptors.
  close(out_fd);
  close(err_fd);
  // Wine maps names and arguments by the locale's character set.
  setenv("LC_ALL", "C.UTF-8", 1);
  // A signal that dumps core must not leave a core file in the folder.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.uid != 0) {
    // Groups and group id are set before the user id, since giving up root takes away the right to
    // change them. Groups {100, 5} give group 100; none at all gives the group numbered as the
    // user.
    const gid_t own_group = options.groups.empty() ? options.uid : options.groups.front();
    if (setgroups(options.groups.size(), options.groups.data()) != 0 || setgid(own_group) != 0 ||
        setuid(options.uid) != 0) {
      _exit(127);
    }
  }
  for (int fd : options.closed) close(fd);
  umask(options.umask);
  struct rlimit limit = {options.open_files, options.open_files};
  // The limit does not close what is open already but bars higher numbers from now on, so the
  // terminal and the inherited files opened below must fit under it.
  if (options.open_files != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
  // Every signal as a new process has it, however the tests were started
  // (nohup, a script's cmd &): only those asked for are ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // An ignored signal stays ignored through an exec, and SetUp ignores SIGPIPE in this process, so
  // without the reset the tool would start that way too. SIGKILL and SIGSTOP cannot be changed.
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
  }
  for (int signal_number : options.ignored) signal(signal_number, SIG_IGN);
  if ((options.new_session || !options.terminal.empty()) && setsid() < 0) _exit(127);
  // Opened without O_NOCTTY in a new session: the run's controlling terminal.
  if (!options.terminal.empty() && open(options.terminal.c_str(), O_RDWR) < 0) _exit(127);
  for (int fd : options.inherited) {
    const std::string file = base + "/inherited-" + std::to_string(fd);
    // open takes the lowest free number, which may be the wanted one. With 3 to 5 to be left free
    // and 6 wanted, the file opens on 3, is duplicated to 6, and 3 is closed; when 3 itself is
    // wanted, dup2 changes nothing and it must stay open.
    int opened = open(file.c_str(), O_RDWR);
    if (opened < 0 || dup2(opened, fd) != fd) _exit(127);
    if (opened != fd) close(opened);
  }
  // The last step before the exec, so that the tracer finds the child stopped with all its
  // settings made. A status of its own tells a system that forbids tracing from a command that
  // failed.
  if (options.traced && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)) {
    _exit(kCannotTrace);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits for the child to end, at most seconds; false, the child still
// running, when it has not.
bool AwaitEnd(pid_t child, int seconds) {
  // The handle becomes readable when the process ends, and polling it does not reap the child, so
  // its status is still there for waitpid.
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (handle >= 0) {
    struct pollfd ended = {handle, POLLIN, 0};
    const int ready = poll(&ended, 1, seconds * 1000);
    close(handle);
    return ready > 0;
  }
  // Without pidfd_open: looked at every millisecond.
  for (long waited = 0; waited < seconds * 1000L; ++waited) {
    if (HasEnded(child)) return true;
    usleep(1000);
  }
  return false;
}

}  // namespace

pid_t EndToEnd::Start(const std::vector<std::string>& args, const RunOptions& options) const {
  // The words are put in order: wrapper, tool, arguments. A tool given in the options replaces the
  // whole ToolCommand, Wine included.
  std::vector<std::string> command = options.wrapper;
  if (!options.tool.empty()) {
    command.push_back(options.tool);
  } else {
    for (const std::string& word : ToolCommand()) command.push_back(word);
  }
  command.insert(command.end(), args.begin(), args.end());
  const std::string folder = options.folder.empty() ? dir_ : options.folder;
  pid_t child = fork();
  if (child == 0) BecomeTool(command, options, folder, base_ + "/stdout", base_ + "/stderr", base_);
  if (options.new_session || !options.terminal.empty()) apart = child;
  return child;
}

int AwaitChild(pid_t child, const std::string& what) {
  if (!AwaitEnd(child, kRunSeconds)) {
    ADD_FAILURE() << what << " took more than " << kRunSeconds << " s: killed";
    kill(child, SIGKILL);
  }
  // Reaps the child whether it ended by itself or was killed just now, so its id must not be used
  // afterwards. After a kill the status reports SIGKILL.
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

bool EndToEnd::AwaitNewFile(pid_t tool, const std::string* whole) const {
  const auto stands = [&] {
    const std::vector<std::string> left = LeftOver();
    // Only the first leftover name is read, so the wait suits a folder in which one run at a time
    // is at work.
    return !left.empty() && (whole == nullptr || ReadFile(Path(left.front())) == *whole);
  };
  for (int waited = 0; waited < kRunSeconds * 100; ++waited) {
    if (stands()) return true;
    // Looks once more after the end, as the file may have appeared between the last look and the
    // end of the run.
    if (HasEnded(tool)) return stands();
    usleep(10000);
  }
  return false;
}

Result EndToEnd::Wait(pid_t child) const {
  const int status = AwaitChild(child, "the run");
  Result result = {-1, 0, ReadFile(base_ + "/stdout"), ReadFile(base_ + "/stderr")};
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The listing's pipe, held open for reading too, and before the tool starts,
// so that the tool's open finds a writer at once: Wine's open does not wait
// for one, and would take the pipe for an empty listing. Not passed on to
// the tool, which would then never see its end.
int EndToEnd::OpenPipe(const std::string& word, const RunOptions& options) const {
  const std::string listing =
      (options.folder.empty() ? dir_ : options.folder) + "/" + word + ".LST";
  // O_NONBLOCK makes a write to a full pipe return at once, so that FeedLines can notice that the
  // tool has ended.
  return open(listing.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// Writes the bytes into the pipe as the tool reads them; false when the tool
// ends first, or takes them for longer than a run may.
bool EndToEnd::FeedLines(int pipe_fd, pid_t tool, const char* bytes, std::size_t count) {
  if (pipe_fd < 0) return false;
  for (int waited = 0; count > 0 && waited < kRunSeconds * 100;) {
    const ssize_t written = write(pipe_fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    // This process holds the pipe open for reading as well, so a write does not fail when the tool
    // goes: a full pipe would just stay full. Asking after the child is what shows it.
    if (HasEnded(tool)) return false;
    struct pollfd room = {pipe_fd, POLLOUT, 0};
    // Only polls that run out their 10 ms are counted, so the limit is 6000 of them, 60 s without
    // room summed over the call, and a slow but steady reader is not cut off.
    if (poll(&room, 1, 10) == 0) ++waited;
  }
  return count == 0;
}

bool EndToEnd::InMountNamespace(const std::string& setup, RunOptions* options,
                                std::string* why) const {
  *options = Wrapped({"unshare", "--mount", "sh", "-c", setup + " && exec \"$0\" \"$@\""});
  // A trial run without arguments shows whether the namespace and the setup work. The shell takes
  // the tool's first word as $0 and the rest as $@, and exec puts the tool in the shell's place,
  // so the status seen is the tool's own.
  const Result made = Run({}, *options);
  if (Ended(made, expected::kNothingNamed)) return true;
  *why = geteuid() != 0 ? "cannot make a mount namespace here: that needs root"
                        : "cannot make a mount namespace here, as root too: unshare ended with "
                          "status " +
                              std::to_string(made.status) + " and said '" + made.err + "'";
  return false;
}

bool EndToEnd::AsUser(uid_t uid, const std::vector<gid_t>& groups, RunOptions* options,
                      std::string* why) const {
  if (geteuid() != 0) {
    *why = "needs root, to run the tool as another user";
    return false;
  }
  if (TestingWindowsBuild()) {
    *why = "Wine's folder belongs to root";
    return false;
  }
  options->uid = uid;
  options->groups = groups;
  options->tool = base_ + "/sornel";
  WriteFile(options->tool, ReadFile(ToolCommand().front()));
  // mkdtemp makes base_ open to its owner only, and the copy is written without execute
  // permission; another user needs both changed. The work folder still belongs to whoever made it.
  if (chmod(base_.c_str(), 0755) != 0 || chmod(options->tool.c_str(), 0755) != 0) {
    *why = "the test's folder cannot be opened to others";
    return false;
  }
  // Tries the copy as that user, with no arguments, so that a system which cannot run it gives a
  // reason here rather than a puzzling failure in the test.
  const Result started = Run({}, *options);
  if (started.status == expected::kNothingNamed.status) return true;
  *why = "the tool cannot be started as user " + std::to_string(uid) + " here (status " +
         std::to_string(started.status) + ")";
  return false;
}

pid_t EndToEnd::StartHolder(const std::vector<std::string>& command) const {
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
  // With the parent's writing end closed, a holder that ends without a word brings the read to the
  // end of the pipe at once instead of a wait for the full time.
  close(said[1]);
  char word[5] = {};
  struct pollfd said_it = {said[0], POLLIN, 0};
  // The holder must write "held" as its first four bytes, in one piece: fewer from this single
  // read count as not held. The fifth byte of word stays zero and closes the string.
  const bool held = poll(&said_it, 1, kRunSeconds * 1000) > 0 && read(said[0], word, 4) == 4 &&
                    std::string(word) == "held";
  close(said[0]);
  // The child is handed over still running; ending and reaping it is left to the caller.
  if (held) return child;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

std::string EndToEnd::Listing() { return ReadFile(std::string(SORNEL_EXAMPLES) + "/DEMO.LST"); }
std::string EndToEnd::Cleaned() { return ReadFile(std::string(SORNEL_FIXTURES) + "/DEMO.FIX"); }

void EndToEnd::WriteListing(const std::string& name, const std::string& old_output) const {
  WriteFile(Path(name), Listing());
  if (old_output.empty()) return;
  // Cut at the last ".", so DEMO.LST is paired with DEMO.FIX and A.B.LST with A.B.FIX.
  const std::string base = name.substr(0, name.rfind('.'));
  WriteFile(Path(base + ".FIX"), old_output);
}

std::string EndToEnd::Entries(const std::string& folder) const {
  // The list is written to base_, not to the work folder, where it would list itself. A folder
  // that does not exist makes ls fail, and the test with it.
  std::string command =
      "ls -A " + ShellWord(folder.empty() ? dir_ : folder) + " > " + ShellWord(base_ + "/ls");
  EXPECT_EQ(std::system(command.c_str()), 0);
  return ReadFile(base_ + "/ls");
}

std::vector<std::string> EndToEnd::LeftOver(const std::string& folder) const {
  std::istringstream entries(Entries(folder));
  std::vector<std::string> left;
  for (std::string name; std::getline(entries, name);) {
    // The first seven characters mark a run's new file, so a test must not give its own files in
    // the folder names that begin this way.
    if (name.compare(0, 7, "sornel-") == 0) left.push_back(name);
  }
  return left;
}

std::string EndToEnd::Tree() const {
  // LC_ALL=C sorts by byte value, so the expected text does not depend on the locale of whoever
  // runs the tests. Names begin with "./", and the folder itself is the line ".".
  std::string command =
      "cd " + ShellWord(dir_) + " && find . | LC_ALL=C sort > " + ShellWord(base_ + "/find");
  EXPECT_EQ(std::system(command.c_str()), 0);
  return ReadFile(base_ + "/find");
}

}  // namespace sornel::e2e
