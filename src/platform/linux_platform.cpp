// The platform on Linux: plain system calls, no stdio, so nothing is
// buffered that a fatal stop could lose or that an exit could flush.
//
// The listing's folder is the run's working folder from the moment the
// listing is opened: the word's folder part is looked up once, by chdir,
// and every later name is its own part taken there, whatever links on the
// word's path do meanwhile.
//
// The run's new file, from CreateNewFile to its put or its removal, is in
// one of these states, which the globals below show:
//
//   state            new_file_fd   new_file_named   new_file_name
//   none             -1            0                -
//   unnamed, open    >= 0          0                -    (O_TMPFILE)
//   named, open      >= 0          1                its name
//   named, closed    -1            1                its name
//   put              -1            0                -    (it is the .FIX)
//
// Only a named new file can be left behind, so the signal handler looks
// at new_file_named and new_file_name alone. new_file_named is set and
// cleared only while the ending signals are held, and new_file_name is
// written only while new_file_named is 0: the handler never reads a name
// half written.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/exit_status.h"
#include "platform/linux_devices.h"
#include "platform/linux_rights.h"
#include "platform/new_file_name.h"
#include "platform/platform.h"

namespace sornel {
namespace {

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// A run started with standard input, output or error closed would get the
// listing or the output on that number, and the banner or the failure report
// would be written into the output: give each closed one /dev/null first.
// Where that cannot be done, the run ends before it writes or opens anything.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, so this one: the ones below it are open.
    if (open("/dev/null", O_RDWR) != fd) _exit(kExitIoFailure);
  }
}

char new_file_name[kNewNameCapacity];
volatile sig_atomic_t new_file_named = 0;
int new_file_fd = -1;
// Set when the listing's folder keeps every name once made (append-only):
// a new file named there could not be removed again.
bool folder_keeps_names = false;
// Set when the new file was made 0600 to replace an old .FIX.
bool made_to_replace = false;

// The signals caught to remove a named new file: every signal whose
// default ends the process, but those the caller set to be ignored.
sigset_t caught_signals;

// Removes the run's new file, then ends the process by the same signal,
// with the core dump the system makes for it.
extern "C" void RemoveNewFileAndEnd(int signal_number) {
  if (new_file_named != 0) unlink(new_file_name);
  // The handler was reset on entry and the signal is held until it returns:
  // then the signal ends the run.
  (void)raise(signal_number);
}

// Whether the signal's default ends the process. PIPE and XFSZ do, but the
// run ignores them, so that their failures come back as results; KILL and
// STOP cannot be caught.
bool EndsTheProcess(int signal_number) {
  switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL:
    case SIGPIPE:
    case SIGXFSZ:
      return false;
    default:
      return true;
  }
}

// In a build with the sanitizers, their own handlers of a crash report it
// with its stack: those signals are left to them.
bool LeftToTheSanitizers(int signal_number) {
#if defined(SORNEL_SANITIZED)
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
         signal_number == SIGILL;
#else
  (void)signal_number;
  return false;
#endif
}

// A signal the caller set to be ignored stays ignored. Numbers the C library
// keeps for itself refuse a handler, and are left as they are.
void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action = {};
  action.sa_handler = RemoveNewFileAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigemptyset(&caught_signals);
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    struct sigaction old;
    if (!EndsTheProcess(signal_number) || LeftToTheSanitizers(signal_number) ||
        sigaction(signal_number, &action, &old) != 0) {
      continue;
    }
    if (old.sa_handler == SIG_IGN) {
      sigaction(signal_number, &old, nullptr);
    } else {
      sigaddset(&caught_signals, signal_number);
    }
  }
}

// Holds the caught signals back while a file of the run's is named or
// renamed and new_file_named set to match, so the handler never sees the two
// disagree.
class SignalsHeld {
 public:
  SignalsHeld() { sigprocmask(SIG_BLOCK, &caught_signals, &before_); }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A name of the run within the listing's folder: what follows the folder part.
const char* OwnName(const char* name) { return name + FolderLength(name, kFolderSeparators); }

// What differs between runs, for the new file's names: the process and the clock.
std::uint32_t NewNameSeed() {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint32_t>(getpid()) ^ static_cast<std::uint32_t>(now.tv_nsec);
}

// "/proc/self/fd/N": the open file, by a path that a link can be made from.
void PathByDescriptor(int fd, char* path) {
  constexpr char kPrefix[] = "/proc/self/fd/";
  std::memcpy(path, kPrefix, sizeof kPrefix);
  std::size_t length = sizeof kPrefix - 1;
  char digits[12];
  std::size_t digit_count = 0;
  for (auto n = static_cast<unsigned>(fd); digit_count == 0 || n != 0; n /= 10) {
    digits[digit_count++] = static_cast<char>('0' + n % 10);
  }
  while (digit_count > 0) path[length++] = digits[--digit_count];
  path[length] = '\0';
}

// Links the unnamed file to name; 0, or the errno.
int LinkUnnamedFile(int fd, const char* name) {
  char by_descriptor[32];
  PathByDescriptor(fd, by_descriptor);
  return linkat(AT_FDCWD, by_descriptor, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Makes a file of the run's under a new name in new_file_name: make(name)
// gives 0 or the errno. new_file_named is set with the name made, the
// signals held meanwhile. False when refused.
// The ending signals are caught from the moment the run first names a new
// file: a first run whose file has no name until it is the .FIX needs none.
template <typename Make>
bool MakeUnderNewName(Make make) {
  CatchEndingSignals();
  return TakeNewName(NewNameSeed(), new_file_name, [&make](const char* name) {
    SignalsHeld held;
    const int error = make(name);
    if (error == 0) new_file_named = 1;
    return error == 0        ? NameAttempt::kTaken
           : error == EEXIST ? NameAttempt::kInUse
                             : NameAttempt::kRefused;
  });
}

// Gives the unnamed new file a name of its own. False when refused.
bool NameUnnamedFile(int fd) {
  return MakeUnderNewName([fd](const char* name) { return LinkUnnamedFile(fd, name); });
}

// A new file with a name from the start, created exclusively; -1 when refused.
int CreateNamedFile(mode_t mode) {
  int fd = -1;
  MakeUnderNewName([&fd, mode](const char* name) {
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    return fd >= 0 ? 0 : errno;
  });
  return fd;
}

// Whether an open file can be reached by its path in /proc, which a chroot
// or a container may not have: to be opened again, or linked to a name.
// Only the kernel's own procfs is trusted with that: anything else mounted
// there (a tmpfs with links of its own) could lead to another file.
// Looked at once a run (no static of a function: its guard is the C++
// runtime's).
int proc_state = -1;  // unknown; then 0 or 1
bool CanReopenByDescriptor() {
  struct statfs proc;
  if (proc_state < 0) {
    proc_state = statfs("/proc/self/fd", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC ? 1 : 0;
  }
  return proc_state == 1;
}

// Whether a file made without a name (O_TMPFILE) can be given one later.
bool CanNameUnnamedFile() {
#if defined(SORNEL_NAMED_NEW_FILE)
  return false;
#else
  return CanReopenByDescriptor();
#endif
}

// Whether the working folder keeps every name made in it (append-only):
// nothing could be renamed or removed there. Told by statx, which needs
// only the right to search the folder, where the file system reports the
// flag; else by the flags' ioctl, which needs the right to read it. A
// folder whose flags cannot be told is taken as one that keeps them; one
// whose file system has no such flags keeps none.
bool FolderKeepsNames() {
  struct statx status;
  if (statx(AT_FDCWD, ".", AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &status) == 0 &&
      (status.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
    return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
  }
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (folder < 0) return true;
  int flags = 0;
  const int told = ioctl(folder, FS_IOC_GETFLAGS, &flags);
  const int error = errno;
  close(folder);
  if (told != 0) return error != ENOTTY && error != ENOTSUP && error != EINVAL && error != ENOSYS;
  return (flags & FS_APPEND_FL) != 0;
}

bool IsSameFileAs(const struct stat& named, int open_file) {
  struct stat opened;
  return fstat(open_file, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

bool AreSameFile(int a, int b) {
  struct stat a_status;
  return fstat(a, &a_status) == 0 && IsSameFileAs(a_status, b);
}

// True when name in the listing's folder is the open file, through any links.
bool NameIsOpenFile(const char* name, int open_file) {
  struct stat named;
  return stat(name, &named) == 0 && IsSameFileAs(named, open_file);
}

// Puts the unnamed new file straight at name where nothing stands there,
// so that no moment of a first run leaves a file of another name. EEXIST
// when something does; what stands at name is then untouched.
int LinkWhereNothingStands(int fd, const char* name) {
  SignalsHeld held;
  const int error = LinkUnnamedFile(fd, name);
  if (error != 0) return error;
  new_file_fd = -1;
  if (close(fd) == 0) return 0;
  // Written back only at the close, and refused: not whole, so not left.
  unlink(name);
  return EIO;
}

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform() {
    OpenClosedStandardDescriptors();
    // Failures come back as results instead: the console is written
    // unchecked, so a reader that went away must not end the run, and a
    // file grown past the size limit is a write failure to report.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
  }

  void WriteConsole(const char* bytes, std::size_t count) override {
    WriteAll(STDOUT_FILENO, bytes, count);
  }

  FileHandle OpenListing(const char* name) override {
    char folder[kNewNameCapacity];
    const std::size_t length = FolderLength(name, kFolderSeparators);
    if (length >= sizeof folder) return kNoFile;  // no name of the run is this long
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    if (length > 0 && chdir(folder) != 0) return kNoFile;
    int fd = open(OwnName(name), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kNoFile;
    // A folder opens here but cannot be read as a listing.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
      close(fd);
      return kNoFile;
    }
    return fd;
  }

  // Judged on the file the name leads to, held without any right to it
  // (O_PATH), then on the file opened: a device raced in at the name
  // cannot be opened in place of the one judged, as only the judged file
  // is opened for writing, by its path in /proc (a watchdog arms itself
  // when opened). Without /proc the name is opened again, so a device
  // raced in at that instant is opened, and closed unwritten.
  DeviceOpen OpenDeviceForWriting(const char* name, FileHandle listing,
                                  FileHandle* device) override {
    const char* own = OwnName(name);
    const int looked_at = open(own, O_PATH | O_CLOEXEC);
    if (looked_at < 0) return DeviceOpen::kNoDevice;
    struct stat named;
    const bool regular = fstat(looked_at, &named) != 0 || S_ISREG(named.st_mode);
    int fd = -1;
    if (!regular && MayWriteAsItIs(named)) {
      char judged[32];
      PathByDescriptor(looked_at, judged);
      fd = open(CanReopenByDescriptor() ? judged : own, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    close(looked_at);
    if (regular) return DeviceOpen::kNoDevice;
    if (fd < 0) return DeviceOpen::kRefused;
    struct stat opened;
    DeviceOpen result = DeviceOpen::kRefused;
    if (fstat(fd, &opened) == 0) {
      if (S_ISREG(opened.st_mode)) {
        result = DeviceOpen::kNoDevice;
      } else if (AreSameFile(fd, static_cast<int>(listing))) {
        result = DeviceOpen::kIsListing;
      } else if (MayWriteOpenedAsItIs(fd, opened)) {
        *device = fd;
        return DeviceOpen::kOpened;
      }
    }
    close(fd);
    return result;
  }

  // Unnamed until it is whole where the system can (O_TMPFILE), so that not
  // even a kill leaves it behind; else named and removed by the handler.
  // Made 0600 while an old .FIX stands: it takes the old one's rights only
  // when whole.
  // Where the folder keeps every name, an old .FIX could not be replaced
  // and a named new file not removed: only a first run's unnamed file,
  // linked at the .FIX name once whole, is made there.
  FileHandle CreateNewFile(const char* name) override {
    struct stat old;
    const bool replacing = OldFileStands(OwnName(name), &old);
    folder_keeps_names = FolderKeepsNames();
    if (folder_keeps_names && replacing) return kNoFile;
    made_to_replace = replacing;
    const mode_t mode = replacing ? 0600 : 0666;
    if (CanNameUnnamedFile()) {
      new_file_fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (new_file_fd >= 0) return new_file_fd;
    }
    if (folder_keeps_names) return kNoFile;
    new_file_fd = CreateNamedFile(mode);
    return new_file_fd < 0 ? kNoFile : new_file_fd;
  }

  PutResult PutNewFile(FileHandle file, const char* name, FileHandle listing) override {
    const int fd = static_cast<int>(file);
    const char* own = OwnName(name);
    if (!KeepOldAttributes(fd, own, made_to_replace)) return PutResult::kFailed;
    if (new_file_named == 0) {
      const int error = LinkWhereNothingStands(fd, own);
      if (error == 0) return PutResult::kPut;
      if (error != EEXIST || folder_keeps_names || !NameUnnamedFile(fd)) {
        return PutResult::kFailed;
      }
    }
    new_file_fd = -1;  // closed, even when the close reports a failure
    if (close(fd) != 0) return PutResult::kFailed;
    if (NameIsOpenFile(own, static_cast<int>(listing))) return PutResult::kNameIsListing;
    SignalsHeld held;
    if (std::rename(new_file_name, own) != 0) return PutResult::kFailed;
    new_file_named = 0;
    return PutResult::kPut;
  }

  void RemoveNewFile() override {
    if (new_file_fd >= 0) close(new_file_fd);
    new_file_fd = -1;
    SignalsHeld held;
    if (new_file_named != 0) unlink(new_file_name);
    new_file_named = 0;
  }

  std::ptrdiff_t ReadFile(FileHandle file, char* bytes, std::size_t count) override {
    ssize_t got;
    do {
      got = read(static_cast<int>(file), bytes, count);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  bool WriteFile(FileHandle file, const char* bytes, std::size_t count) override {
    return WriteAll(static_cast<int>(file), bytes, count);
  }

  bool CloseFile(FileHandle file) override { return close(static_cast<int>(file)) == 0; }

  bool IsSameFile(const char* name, FileHandle open_file) override {
    return NameIsOpenFile(OwnName(name), static_cast<int>(open_file));
  }

 protected:
  void EndProcessNow(int status) override { _exit(status); }
};

// Made before main, so that no guard of a function's static is needed.
LinuxPlatform system_platform;

}  // namespace

const char* CommandTail(int argc, char** argv) { return argc > 1 ? argv[1] : ""; }

Platform& SystemPlatform() { return system_platform; }

}  // namespace sornel
