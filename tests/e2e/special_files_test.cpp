// What stands at the .FIX name when it is not a regular file: a link is
// replaced and never written through; a pipe, a terminal or the null
// device is written as it is; anything else is kept, and the run fails.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "e2e/end_to_end.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;

class SpecialFiles : public EndToEnd {};

// A device or a pipe at the output name, or a link to one, is written as it
// is; a link to a file is replaced by the output, its target untouched.
TEST_F(SpecialFiles, WritesADeviceAsItIsAndReplacesALink) {
  WriteListing("DEMO.LST");
  WriteFile(Path("other.txt"), "another file\r\n");
  ASSERT_EQ(symlink("/dev/null", Path("DEMO.FIX").c_str()), 0);
  EXPECT_TRUE(Ended(Run({"DEMO"}), kCleaned));
  char target[64] = {};
  EXPECT_GT(readlink(Path("DEMO.FIX").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/null");
  ASSERT_EQ(unlink(Path("DEMO.FIX").c_str()), 0);

  ASSERT_EQ(symlink("other.txt", Path("DEMO.FIX").c_str()), 0);
  EXPECT_TRUE(Ended(Run({"DEMO"}), kCleaned));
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
    std::string command =
        "cat " + ShellWord(Path("DEMO.FIX")) + " > " + ShellWord(base_ + "/piped");
    _exit(std::system(command.c_str()) == 0 ? 0 : 1);
  }
  const Result result = Run({"DEMO"});
  const int reader_status = AwaitChild(reader, "the pipe's reader");
  EXPECT_TRUE(Ended(result, kCleaned));
  EXPECT_TRUE(WIFEXITED(reader_status) && WEXITSTATUS(reader_status) == 0);
  EXPECT_EQ(ReadFile(base_ + "/piped"), Cleaned());
  EXPECT_EQ(Entries(), "DEMO.FIX\nDEMO.LST\nother.txt\n");
  EXPECT_EQ(ReadFile(Path("DEMO.LST")), Listing());
}

// Seen through an overlay, a file has another device number than in the
// folder beneath it: a link from the overlay to the listing beneath must
// not be taken for another file and written through.
TEST_F(SpecialFiles, ALinkAcrossTwoViewsOfTheListingIsReplaced) {
  for (const char* folder : {"lower", "upper", "work", "merged"}) {
    ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
  }
  WriteListing("lower/PROG.LST");
  if (!Mount("overlay", Path("merged"),
             "lowerdir=" + Path("lower") + ",upperdir=" + Path("upper") +
                 ",workdir=" + Path("work"))) {
    GTEST_SKIP() << "cannot mount an overlay here (needs root): " << std::strerror(errno);
  }
  ASSERT_EQ(symlink(Path("lower/PROG.LST").c_str(), Path("merged/PROG.FIX").c_str()), 0);
  RunOptions options;
  options.folder = Path("merged");
  const Result result = Run({"PROG"}, options);
  EXPECT_EQ(ReadFile(Path("lower/PROG.LST")), Listing());
  // Wine gives every file system without a serial of its own (a tmpfs, an
  // overlay) the volume serial 0, and the overlay keeps the inode numbers
  // of the files beneath: there the two views look like one file, and the
  // run refuses, touching nothing.
  if (TestingWindowsBuild() && Ended(result, expected::kRefused)) {
    SkipRow("the two views look like one file to Wine here: refused, nothing touched");
    char target[256] = {};
    EXPECT_GT(readlink(Path("merged/PROG.FIX").c_str(), target, sizeof target - 1), 0);
    return;
  }
  EXPECT_TRUE(Ended(result, kCleaned));
  EXPECT_EQ(ReadFile(Path("merged/PROG.FIX")), Cleaned());
  struct stat status;
  ASSERT_EQ(lstat(Path("merged/PROG.FIX").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link was written through";
}

// A device, terminal or socket at the .FIX name that refuses to be opened is
// a file failure: it is not replaced by a file.
TEST_F(SpecialFiles, ASpecialFileThatWillNotOpenIsKept) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "these special files are Linux's";
  WriteListing("PROG.LST");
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
    EXPECT_TRUE(Ended(Run({c.name}, options), kFileFailure)) << c.name;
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
TEST_F(SpecialFiles, ALinkAtTheNameIsNeverOpenedForWriting) {
  WriteListing("DEMO.LST");
  WriteFile(Path("other.txt"), "another file\r\n");
  ASSERT_EQ(symlink("other.txt", Path("DEMO.FIX").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(Path("other.txt").c_str(), &before), 0);
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(
      inotify_add_watch(watch, Path("other.txt").c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB),
      0);
  EXPECT_TRUE(Ended(Run({"DEMO"}), kCleaned));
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

// A few kept lines and a heading, small enough for any terminal's buffer.
const std::string kSmallListing = "keep 1\r\nLOC  OBJECT CODE\r\nkeep 2\r\n";
const std::string kSmallCleaned = "keep 1\r\nkeep 2\r\n";

// A terminal of the test's own (a pseudo-terminal in raw mode, so that its
// bytes arrive as written): what the tool writes to its name can be read
// back from the other side.
class Terminal {
 public:
  Terminal() : controller_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    name_ = ptsname(controller_);
    // Held open, so that the terminal stays up between runs.
    device_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
    struct termios raw = {};
    if (device_ < 0 || tcgetattr(device_, &raw) != 0) return;
    cfmakeraw(&raw);
    tcsetattr(device_, TCSANOW, &raw);
  }
  ~Terminal() {
    if (device_ >= 0) close(device_);
    if (controller_ >= 0) close(controller_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Made() const { return device_ >= 0; }
  const std::string& Name() const { return name_; }

  // What was written to the terminal since it was last read.
  std::string Written() const {
    std::string bytes;
    char block[4096];
    struct pollfd ready = {controller_, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
      const ssize_t got = read(controller_, block, sizeof block);
      if (got <= 0) break;
      bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int controller_;
  int device_ = -1;
  std::string name_;
};

// Of the files that are no regular file, only a pipe, a terminal and the
// null device are written as they are, through any links; any other device
// (a disk, a partition, a device that acts on being opened or written) is
// not opened for writing, and stays as it was: the run fails.
TEST_F(SpecialFiles, OnlyAPipeATerminalOrTheNullDeviceIsWrittenAsItIs) {
  WriteFile(Path("PROG.LST"), kSmallListing);
  Terminal terminal;
  // A small disk of the test's own, a file behind a loop device (root only).
  const std::string disk_bytes(65536, 'd');
  WriteFile(Path("disk.img"), disk_bytes);
  const std::string attach = "losetup --find --show " + ShellWord(Path("disk.img")) + " > " +
                             ShellWord(base_ + "/loop") + " 2> /dev/null";
  std::string loop;
  if (std::system(attach.c_str()) == 0) loop = ReadFile(base_ + "/loop");
  if (!loop.empty()) loop.pop_back();  // its line's end
  const std::string own_terminal = terminal.Made() ? "/dev/tty" : "";
  const struct {
    const char* name;
    std::string target;  // what the .FIX name links to; empty: the row cannot run here
    const char* why_not;
    bool written;
  } cases[] = {
      {"the null device", "/dev/null", "", true},
      {"a terminal", terminal.Made() ? terminal.Name() : "", "no pseudo-terminal here", true},
      {"the run's own terminal", own_terminal, "no pseudo-terminal here", true},
      {"a device that is no terminal", "/dev/zero", "", false},
      {"the maker of new terminals, which no one reads", "/dev/ptmx", "", false},
      {"a disk", loop, "a loop device needs root", false},
  };
  for (const auto& c : cases) {
    if (c.target.empty()) {
      SkipRow(std::string(c.name) + ": " + c.why_not);
      continue;
    }
    // Windows has no terminal and no disk at a name; Wine shows each as a
    // device that is no console, port or NUL.
    const bool a_terminal = c.target == terminal.Name() || c.target == own_terminal;
    if (TestingWindowsBuild() && (a_terminal || c.target == loop)) {
      SkipRow(std::string(c.name) + ": Windows has none at a name");
      continue;
    }
    unlink(Path("PROG.FIX").c_str());
    ASSERT_EQ(symlink(c.target.c_str(), Path("PROG.FIX").c_str()), 0) << c.name;
    const std::string before = Tree();
    RunOptions options;
    if (c.target == own_terminal) options.terminal = terminal.Name();
    EXPECT_TRUE(Ended(Run({"PROG"}, options), c.written ? kCleaned : kFileFailure)) << c.name;
    EXPECT_EQ(Tree(), before) << c.name;
    struct stat status;
    ASSERT_EQ(lstat(Path("PROG.FIX").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.name << ": the link was replaced";
    if (a_terminal) EXPECT_EQ(terminal.Written(), kSmallCleaned) << c.name;
  }
  if (!loop.empty()) {
    const std::string detach = "losetup -d " + ShellWord(loop);
    EXPECT_EQ(std::system(detach.c_str()), 0);
    EXPECT_TRUE(ReadFile(Path("disk.img")) == disk_bytes) << "the disk was written";
  }
}

// The table of terminal drivers is only a first word: a device must also be
// a terminal to the kernel (isatty) on the file opened. Where a forged table
// (bound over /proc/tty/drivers) names the memory devices' number a
// terminal, /dev/zero at the name is still kept, and the run fails.
TEST_F(SpecialFiles, AForgedTableOfTerminalsMakesNoOtherDeviceWritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the table of terminals is Linux's";
  WriteFile(Path("PROG.LST"), kSmallListing);
  struct stat zero;
  ASSERT_EQ(stat("/dev/zero", &zero), 0);
  WriteFile(base_ + "/drivers",
            "/dev/zero /dev/zero " + std::to_string(major(zero.st_rdev)) + " 0-255 serial\n");
  RunOptions forged;
  std::string why;
  if (!InMountNamespace("mount --bind " + ShellWord(base_ + "/drivers") + " /proc/tty/drivers",
                        &forged, &why)) {
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(symlink("/dev/zero", Path("PROG.FIX").c_str()), 0);
  const std::string before = Tree();
  EXPECT_TRUE(Ended(Run({"PROG"}, forged), kFileFailure));
  EXPECT_EQ(Tree(), before);
}

// A device at the name that someone turns into a regular file between the
// look at the name and its open is replaced as any regular file is.
TEST_F(SpecialFiles, ADeviceTurnedIntoAFileIsReplaced) {
  SKIP_UNLESS_TRACEABLE();
  WriteFile(Path("PROG.LST"), kSmallListing);
  ASSERT_EQ(symlink("/dev/null", Path("PROG.FIX").c_str()), 0);
  const pid_t tool = StartTraced({"PROG"});
  ASSERT_HELD(HoldAtCallOn(
      tool, kOpenCalls, [](const std::string& path) { return EndsWith(path, "PROG.FIX"); }, false));
  WriteFile(Path("other"), "someone's file\r\n");
  ASSERT_EQ(rename(Path("other").c_str(), Path("PROG.FIX").c_str()), 0);
  Release(tool);
  EXPECT_TRUE(Ended(Wait(tool), kCleaned));
  struct stat status;
  ASSERT_EQ(lstat(Path("PROG.FIX").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadFile(Path("PROG.FIX")), kSmallCleaned);
  EXPECT_EQ(Entries(), "PROG.FIX\nPROG.LST\n");
}

// The file judged is the file written: a terminal put at the name between
// the run's look at it and its open for writing is never opened, and the
// run writes the null device it judged.
TEST_F(SpecialFiles, ADeviceRacedInAfterTheLookIsNeverOpened) {
  SKIP_UNLESS_TRACEABLE();
  Terminal terminal;
  if (!terminal.Made()) GTEST_SKIP() << "no pseudo-terminal here";
  WriteFile(Path("PROG.LST"), kSmallListing);
  ASSERT_EQ(symlink("/dev/null", Path("PROG.FIX").c_str()), 0);
  const pid_t tool = StartTraced({"PROG"});
  ASSERT_HELD(HoldAtCallOn(
      tool, kOpenCalls, [](const std::string& path) { return BeginsWith(path, "/proc/self/fd/"); },
      false))
      << "the judged file was not opened by its descriptor";
  ASSERT_EQ(symlink(terminal.Name().c_str(), Path("raced").c_str()), 0);
  ASSERT_EQ(rename(Path("raced").c_str(), Path("PROG.FIX").c_str()), 0);
  Release(tool);
  EXPECT_TRUE(Ended(Wait(tool), kCleaned));
  EXPECT_EQ(terminal.Written(), "") << "the terminal raced in was written";
}

}  // namespace
}  // namespace sornel::e2e
