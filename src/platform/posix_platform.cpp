// The platform on POSIX systems: plain system calls, no stdio, so nothing is
// buffered that a fatal stop could lose or that an exit could flush.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, so this one: the ones below it are open.
    if (open("/dev/null", O_RDWR) != fd) std::abort();
  }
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

  // The identity is tested on the descriptor that will be written, so no
  // change of the name after any earlier test can make it cut the listing.
  FileHandle CreateForWriting(const char* name, FileHandle listing) override {
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return kNoFile;
    struct stat opened;
    struct stat kept;
    FileHandle result = kNoFile;
    if (fstat(fd, &opened) == 0 && fstat(static_cast<int>(listing), &kept) == 0) {
      if (opened.st_dev == kept.st_dev && opened.st_ino == kept.st_ino) {
        result = kSameAsListing;
      } else if (!S_ISREG(opened.st_mode) || ftruncate(fd, 0) == 0) {
        // As O_TRUNC would: only a regular file is cut (not /dev/null or a tty).
        result = fd;
      }
    }
    if (result != fd) close(fd);
    return result;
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
    struct stat opened;
    if (stat(name, &named) != 0 || fstat(static_cast<int>(open_file), &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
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
