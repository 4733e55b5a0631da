// The platform on POSIX systems: plain system calls, no stdio, so nothing is
// buffered that a fatal stop could lose or that an exit could flush.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/exit_status.h"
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

// The output's folder, opened once before the output is made: the new file
// is made, linked, renamed and removed there, and the name tested there, so
// a folder on the word's path moved or relinked while the listing is read
// changes nothing. AT_FDCWD until then.
int output_folder = AT_FDCWD;

// The one new file of a run, until it is put at the output name or
// removed. The signal handler reads its name, so it is plain bytes and a
// flag set only while a file of that name in the output's folder is the
// run's own.
char own_name[kNewNameCapacity];
volatile sig_atomic_t new_file_named = 0;
int new_file_fd = -1;
// Every signal whose default ends the process, but PIPE and XFSZ, which the
// run ignores so that their failures come back as results.
constexpr int kRemovingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGALRM,   SIGTERM,
                                    SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// Removes the run's new file, then ends the process by the same signal.
extern "C" void RemoveNewFileAndEnd(int signal_number) {
  if (new_file_named != 0) unlinkat(output_folder, own_name, 0);
  // The handler was reset on entry: once it returns, the signal ends the run.
  (void)raise(signal_number);
}

// A signal the caller set to be ignored stays ignored.
void CatchRemovingSignals() {
  struct sigaction action = {};
  action.sa_handler = RemoveNewFileAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kRemovingSignals) {
    struct sigaction old;
    if (sigaction(signal_number, &action, &old) == 0 && old.sa_handler == SIG_IGN) {
      sigaction(signal_number, &old, nullptr);
    }
  }
}

// Holds the removing signals back while a file of the run's is named or
// renamed and new_file_named set to match, so the handler never sees the two
// disagree.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : kRemovingSignals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// The output name within its folder: what follows the folder part.
const char* OwnName(const char* name) { return name + FolderLength(name, kFolderSeparators); }

// The attempt-th name for the new file.
void MakeNewName(unsigned attempt) {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(getpid()) ^ static_cast<std::uint32_t>(now.tv_nsec);
  MakeNewFileName("", kFolderSeparators, NewNameNumber(seed, attempt), own_name);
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

// Links the unnamed file to name in the output's folder; 0, or the errno.
int LinkUnnamedFile(int fd, const char* name) {
  char by_descriptor[32];
  PathByDescriptor(fd, by_descriptor);
  if (linkat(AT_FDCWD, by_descriptor, output_folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc, the same by the descriptor itself, where the user may.
  if (errno == ENOENT && linkat(fd, "", output_folder, name, AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// Gives the unnamed new file a name of its own. False when refused.
bool NameUnnamedFile(int fd) {
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewName(attempt);
    SignalsHeld held;
    const int error = LinkUnnamedFile(fd, own_name);
    if (error == 0) {
      new_file_named = 1;
      return true;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

// A new file with a name from the start, created exclusively.
int CreateNamedFile() {
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewName(attempt);
    SignalsHeld held;
    int fd =
        openat(output_folder, own_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      new_file_named = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool IsSameFileAs(const struct stat& named, int open_file) {
  struct stat opened;
  return fstat(open_file, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

// True when name in the output's folder is the open file, through any links.
bool IsOpenFileInOutputFolder(const char* name, int open_file) {
  struct stat named;
  return fstatat(output_folder, name, &named, 0) == 0 && IsSameFileAs(named, open_file);
}

// The new file takes over what the user set on the regular file it
// replaces, as sed -i does: its permissions, less the set-id bits, and,
// where the runner may give them, its owner and group. Unchecked: a file
// system that keeps none of these still gets the output.
void KeepOldAttributes(int fd, const char* name) {
  struct stat old;
  if (fstatat(output_folder, name, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
    return;
  }
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Another's owner is the superuser's to give; the permissions still pass.
  }
  (void)fchmod(fd, old.st_mode & 01777);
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
  unlinkat(output_folder, name, 0);
  return EIO;
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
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

  FileHandle OpenForReading(const char* name) override {
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kNoFile;
    // A folder opens here but cannot be read as a listing.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
      close(fd);
      return kNoFile;
    }
    return fd;
  }

  // O_PATH needs no right to read the folder, only to pass through it.
  bool OpenOutputFolder(const char* name) override {
    char folder[kNewNameCapacity] = ".";
    const std::size_t length = FolderLength(name, kFolderSeparators);
    if (length > 0) {
      std::memcpy(folder, name, length);
      folder[length] = '\0';
    }
#ifdef O_PATH
    output_folder = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    output_folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    return output_folder >= 0;
  }

  // Only what the name shows to be no regular file is opened, and it is
  // kept only when the opened file is none either: no change of the name
  // in between can turn this into a write over a file. A device, pipe,
  // socket or terminal that refuses to open is not replaced by a file.
  FileHandle OpenDeviceForWriting(const char* name) override {
    const char* own = OwnName(name);
    struct stat named;
    if (fstatat(output_folder, own, &named, 0) != 0 || S_ISREG(named.st_mode)) return kNoFile;
    if (S_ISDIR(named.st_mode)) return kNotWritable;
    int fd = openat(output_folder, own, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kNotWritable;
    struct stat opened;
    const bool known = fstat(fd, &opened) == 0;
    if (known && !S_ISREG(opened.st_mode)) return fd;
    close(fd);
    return known ? kNoFile : kNotWritable;
  }

  // Unnamed until it is whole where the system can (O_TMPFILE), so that not
  // even a kill leaves it behind; else named and removed by the handler.
  FileHandle CreateNewFile(const char* /*name*/) override {
    CatchRemovingSignals();
#if defined(O_TMPFILE) && !defined(SORNEL_NAMED_NEW_FILE)
    new_file_fd = openat(output_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (new_file_fd >= 0) return new_file_fd;
#endif
    new_file_fd = CreateNamedFile();
    return new_file_fd < 0 ? kNoFile : new_file_fd;
  }

  PutResult PutNewFile(FileHandle file, const char* name, FileHandle listing) override {
    const int fd = static_cast<int>(file);
    const char* own = OwnName(name);
    KeepOldAttributes(fd, own);
    if (new_file_named == 0) {
      const int error = LinkWhereNothingStands(fd, own);
      if (error == 0) return PutResult::kPut;
      if (error != EEXIST || !NameUnnamedFile(fd)) return PutResult::kFailed;
    }
    new_file_fd = -1;  // closed, even when the close reports a failure
    if (close(fd) != 0) return PutResult::kFailed;
    if (IsOpenFileInOutputFolder(own, static_cast<int>(listing))) return PutResult::kNameIsListing;
    SignalsHeld held;
    if (renameat(output_folder, own_name, output_folder, own) != 0) return PutResult::kFailed;
    new_file_named = 0;
    return PutResult::kPut;
  }

  void RemoveNewFile(FileHandle /*file*/) override {
    if (new_file_fd >= 0) close(new_file_fd);
    new_file_fd = -1;
    SignalsHeld held;
    if (new_file_named != 0) unlinkat(output_folder, own_name, 0);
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
    struct stat named;
    return stat(name, &named) == 0 && IsSameFileAs(named, static_cast<int>(open_file));
  }

 protected:
  void EndProcessNow(int status) override { _exit(status); }
};

// Made before main, so that no guard of a function's static is needed.
PosixPlatform system_platform;

}  // namespace

const char* CommandTail(int argc, char** argv) { return argc > 1 ? argv[1] : ""; }

Platform& SystemPlatform() { return system_platform; }

}  // namespace sornel
