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

#include "platform/new_file_name.h"
#include "platform/platform.h"

namespace sornel {
namespace {

// The status of every file failure of the run.
constexpr int kExitFileFailure = 3;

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
    if (open("/dev/null", O_RDWR) != fd) _exit(kExitFileFailure);
  }
}

// The one new file of a run, until it is put at the output name or
// removed. The signal handler reads the name, so it is plain bytes and a
// flag set only while a file of that name is the run's own.
char own_name[kNewNameCapacity];
volatile sig_atomic_t new_file_named = 0;
int new_file_fd = -1;
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the run's new file, then ends the process by the same signal.
extern "C" void RemoveNewFileAndEnd(int signal_number) {
  if (new_file_named != 0) unlink(own_name);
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

constexpr char kSeparators[] = "/";

// The attempt-th name for the new file, in name's folder.
void MakeNewName(const char* name, unsigned attempt) {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(getpid()) ^ static_cast<std::uint32_t>(now.tv_nsec);
  MakeNewFileName(name, kSeparators, NewNameNumber(seed, attempt), own_name);
}

// Gives the unnamed new file a name of its own: a link made through its
// descriptor. False when refused.
bool NameUnnamedFile(int fd, const char* name) {
  char by_descriptor[32] = "/proc/self/fd/";
  std::size_t length = std::strlen(by_descriptor);
  char digits[12];
  std::size_t digit_count = 0;
  for (auto n = static_cast<unsigned>(fd); digit_count == 0 || n != 0; n /= 10) {
    digits[digit_count++] = static_cast<char>('0' + n % 10);
  }
  while (digit_count > 0) by_descriptor[length++] = digits[--digit_count];
  by_descriptor[length] = '\0';
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewName(name, attempt);
    SignalsHeld held;
    int linked = linkat(AT_FDCWD, by_descriptor, AT_FDCWD, own_name, AT_SYMLINK_FOLLOW);
    // Without /proc, the same by the descriptor itself, where the user may.
    if (linked != 0 && errno == ENOENT) linked = linkat(fd, "", AT_FDCWD, own_name, AT_EMPTY_PATH);
    if (linked == 0) {
      new_file_named = 1;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A new file with a name from the start, created exclusively.
int CreateNamedFile(const char* name) {
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewName(name, attempt);
    SignalsHeld held;
    int fd = open(own_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      new_file_named = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool IsSameFileByName(const char* name, int open_file) {
  struct stat named;
  struct stat opened;
  if (stat(name, &named) != 0 || fstat(open_file, &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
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

  // Only what the name shows to be no regular file is opened, and it is
  // kept only when the opened file is none either: no change of the name
  // in between can turn this into a write over a file.
  FileHandle OpenDeviceForWriting(const char* name) override {
    struct stat named;
    if (stat(name, &named) != 0 || S_ISREG(named.st_mode)) return kNoFile;
    if (S_ISDIR(named.st_mode)) return kIsFolder;
    int fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == EISDIR ? kIsFolder : kNoFile;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode)) return fd;
    close(fd);
    return kNoFile;
  }

  // Unnamed until it is whole where the system can (O_TMPFILE), so that not
  // even a kill leaves it behind; else named and removed by the handler.
  FileHandle CreateNewFile(const char* name) override {
    CatchRemovingSignals();
#if defined(O_TMPFILE) && !defined(SORNEL_NAMED_NEW_FILE)
    char folder[kNewNameCapacity] = ".";
    std::size_t length = FolderLength(name, kSeparators);
    if (length > 0) {
      std::memcpy(folder, name, length);
      folder[length] = '\0';
    }
    new_file_fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (new_file_fd >= 0) return new_file_fd;
#endif
    new_file_fd = CreateNamedFile(name);
    return new_file_fd < 0 ? kNoFile : new_file_fd;
  }

  PutResult PutNewFile(FileHandle file, const char* name, FileHandle listing) override {
    const int fd = static_cast<int>(file);
    if (new_file_named == 0 && !NameUnnamedFile(fd, name)) return PutResult::kFailed;
    new_file_fd = -1;  // closed, even when the close reports a failure
    if (close(fd) != 0) return PutResult::kFailed;
    if (IsSameFileByName(name, static_cast<int>(listing))) return PutResult::kNameIsListing;
    SignalsHeld held;
    if (std::rename(own_name, name) != 0) return PutResult::kFailed;
    new_file_named = 0;
    return PutResult::kPut;
  }

  void RemoveNewFile(FileHandle /*file*/) override {
    if (new_file_fd >= 0) close(new_file_fd);
    new_file_fd = -1;
    SignalsHeld held;
    if (new_file_named != 0) unlink(own_name);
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
    return IsSameFileByName(name, static_cast<int>(open_file));
  }

 protected:
  void EndProcessNow(int status) override { _exit(status); }
};

}  // namespace

Platform& SystemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace sornel
