// Where the tool runs: without /proc, in a folder that cannot be listed, at
// the root, on another file system. Each must clean as anywhere else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;

// Folders that must work: the .FIX lands beside the listing, status 0, a
// first run and a rerun alike.
class WhereItRuns : public EndToEnd {
 protected:
  // Cleans the listing at word twice, the second time over the first's
  // .FIX, from the folder; listing is its path in the test's folder.
  void ExpectCleanedTwice(const std::string& word, const std::string& listing,
                          const RunOptions& options) {
    const std::string output = listing.substr(0, listing.rfind('.')) + ".FIX";
    for (const char* run : {"first run", "rerun"}) {
      EXPECT_TRUE(Ended(Run({word}, options), kCleaned)) << word << ", " << run;
      EXPECT_EQ(ReadFile(Path(output)), Cleaned()) << word << ", " << run;
      EXPECT_TRUE(LeftOver(Path(output.substr(0, output.rfind('/') + 1))).empty()) << run;
    }
  }

  // A folder the listing can live in as if it were the root: the tool and
  // what it links to copied in at their own paths.
  bool MakeRoot(const std::string& root) {
    const std::string tool = ShellWord(ToolCommand().front());
    const std::string at = ShellWord(root);
    const std::string copy = "mkdir -p " + at + " && cp " + tool + " " + at +
                             "/sornel && for lib in $(ldd " + tool +
                             " | grep -o '/[^ ]*'); do mkdir -p " + at +
                             "\"$(dirname $lib)\" && cp \"$lib\" " + at + "\"$lib\"; done";
    return std::system(copy.c_str()) == 0;
  }
};

// Without /proc (a chroot, a container), where a file made without a name
// cannot be given one: the run makes a named one instead.
// (A sanitized tool's runtime reads /proc, and says so on standard error
// where it cannot.)
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kNeedsProc = true;
#else
constexpr bool kNeedsProc = false;
#endif

TEST_F(WhereItRuns, WithoutProcCleansThroughANamedNewFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Wine needs /proc";
  if (kNeedsProc) GTEST_SKIP() << "a sanitized tool needs /proc";
  WriteListing("PROG.LST");
  RunOptions hidden;
  std::string why;
  if (!InMountNamespace("mount -t tmpfs none /proc", &hidden, &why)) GTEST_SKIP() << why;
  ExpectCleanedTwice("PROG", "PROG.LST", hidden);
}

// Where a descriptor of the process leads, as /proc shows it.
std::string DescriptorTarget(const std::string& process, const std::string& fd) {
  char target[4096] = {};
  const std::string link = "/proc/" + process + "/fd/" + fd;
  return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// Whether this process hands its descriptor fd down to the programs it
// starts: open, and not closed on exec.
bool HandedDown(int fd) {
  std::istringstream info(ReadFile("/proc/self/fdinfo/" + std::to_string(fd)));
  for (std::string field; info >> field;) {
    if (field != "flags:") continue;
    unsigned long flags = 0;
    info >> std::oct >> flags;
    return (flags & O_CLOEXEC) == 0;
  }
  return false;
}

// Where the descriptors the process opened itself lead, in the order of
// their numbers: its standard three and those it inherited from this
// process left out.
std::vector<std::string> OwnDescriptors(pid_t process) {
  std::vector<std::string> own;
  const std::string id = std::to_string(process);
  DIR* folder = opendir(("/proc/" + id + "/fd").c_str());
  if (folder == nullptr) return {"(no descriptors to be seen)"};
  std::vector<int> numbers;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') numbers.push_back(std::atoi(entry->d_name));
  }
  closedir(folder);
  std::sort(numbers.begin(), numbers.end());
  for (int fd : numbers) {
    if (fd > 2 && !HandedDown(fd)) own.push_back(DescriptorTarget(id, std::to_string(fd)));
  }
  return own;
}

// Where /proc is not the kernel's, missing or a tmpfs whose /proc/self/fd/N
// lead to another file, the run keeps every promise it keeps with /proc:
// the .FIX is the cleaned listing, never that other file; a device that is
// no terminal is kept, the null device and a pipe are written; and while
// it reads it holds the standard three, the listing and its output alone.
TEST_F(WhereItRuns, WithoutTheKernelsProcEveryPromiseHolds) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Wine needs /proc";
  if (kNeedsProc) GTEST_SKIP() << "a sanitized tool needs /proc";
  const std::string other = "another file\r\n";
  WriteFile(Path("other.txt"), other);
  const struct {
    const char* name;
    std::string mount_proc;
  } hidings[] = {
      {"no /proc", "mount -t tmpfs none /proc"},
      {"a /proc that is a tmpfs",
       "mount -t tmpfs none /proc && mkdir -p /proc/self/fd && for n in $(seq 0 63); do ln -s " +
           ShellWord(Path("other.txt")) + " /proc/self/fd/$n || exit; done"},
  };
  for (const auto& hiding : hidings) {
    RunOptions options;
    std::string why;
    if (!InMountNamespace(hiding.mount_proc, &options, &why)) GTEST_SKIP() << why;
    SCOPED_TRACE(hiding.name);
    unlink(Path("PROG.FIX").c_str());
    WriteListing("PROG.LST");
    ExpectCleanedTwice("PROG", "PROG.LST", options);
    EXPECT_EQ(ReadFile(Path("other.txt")), other);

    for (const char* device : {"/dev/zero", "/dev/null"}) {
      unlink(Path("PROG.FIX").c_str());
      ASSERT_EQ(symlink(device, Path("PROG.FIX").c_str()), 0);
      const bool written = std::string(device) == "/dev/null";
      EXPECT_TRUE(Ended(Run({"PROG"}, options), written ? kCleaned : kFileFailure)) << device;
      EXPECT_EQ(Entries(), "PROG.FIX\nPROG.LST\nother.txt\n") << device;
    }
    unlink(Path("PROG.FIX").c_str());
    ASSERT_EQ(mkfifo(Path("PROG.FIX").c_str(), 0644), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
      const std::string command =
          "cat " + ShellWord(Path("PROG.FIX")) + " > " + ShellWord(base_ + "/piped");
      _exit(std::system(command.c_str()) == 0 ? 0 : 1);
    }
    EXPECT_TRUE(Ended(Run({"PROG"}, options), kCleaned)) << "a pipe";
    // A reader still waiting, where the run never opened the pipe, reads its end now.
    const int writer = open(Path("PROG.FIX").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    const int read_status = AwaitChild(reader, "the pipe's reader");
    EXPECT_TRUE(WIFEXITED(read_status) && WEXITSTATUS(read_status) == 0);
    EXPECT_EQ(ReadFile(base_ + "/piped"), Cleaned());

    // A rerun, so that the look at the old .FIX opens it.
    unlink(Path("PROG.FIX").c_str());
    unlink(Path("PROG.LST").c_str());
    WriteFile(Path("PROG.FIX"), "an older result\r\n");
    ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
    std::vector<std::string> reading;
    const Result piped = RunOnPipe("PROG", Lines(6000), options,
                                   [&](pid_t tool) { reading = OwnDescriptors(tool); });
    EXPECT_TRUE(Ended(piped, kCleaned));
    ASSERT_EQ(reading.size(), 2U) << "the listing and the output, and no other: "
                                  << testing::PrintToString(reading);
    EXPECT_EQ(reading[0], Path("PROG.LST"));
    EXPECT_TRUE(BeginsWith(reading[1], Path("sornel-"))) << reading[1];
    unlink(Path("PROG.LST").c_str());
  }
}

// A folder another user may write and pass through but not list (0300).
TEST_F(WhereItRuns, AFolderThatCannotBeListedIsCleanedInTwice) {
  RunOptions options;
  std::string why;
  if (!AsUser(kNobody, {}, &options, &why)) GTEST_SKIP() << why;
  ASSERT_EQ(mkdir(Path("drop").c_str(), 0755), 0);
  WriteListing("drop/PROG.LST");
  ASSERT_EQ(chown(Path("drop").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(Path("drop").c_str(), 0300), 0);
  ExpectCleanedTwice("drop/PROG", "drop/PROG.LST", options);
}

// A listing in the root folder: sornel /DEMO, in a folder made the root.
TEST_F(WhereItRuns, AListingInTheRootFolderIsCleanedThere) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows root is a drive's";
  if (geteuid() != 0) GTEST_SKIP() << "making a folder the root (chroot) needs root";
  if (kNeedsProc) GTEST_SKIP() << "a sanitized tool needs /proc, which the new root has not";
  ASSERT_TRUE(MakeRoot(Path("root")));
  WriteListing("root/DEMO.LST");
  RunOptions options = Wrapped({"chroot", Path("root")});
  options.tool = "/sornel";
  ExpectCleanedTwice("/DEMO", "root/DEMO.LST", options);
}

// A listing on another file system than the working folder, as a USB
// stick's from one's home folder.
TEST_F(WhereItRuns, AListingOnAnotherFileSystemIsCleanedThere) {
  ASSERT_EQ(mkdir(Path("home").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("usb").c_str(), 0755), 0);
  if (!Mount("tmpfs", Path("usb"), "size=1m")) {
    GTEST_SKIP() << "cannot mount a file system here (needs root)";
  }
  WriteListing("usb/PROG.LST");
  RunOptions options;
  options.folder = Path("home");
  ExpectCleanedTwice("../usb/PROG", "usb/PROG.LST", options);
}

}  // namespace
}  // namespace sornel::e2e
