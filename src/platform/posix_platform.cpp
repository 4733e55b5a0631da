// The platform on POSIX systems: plain system calls, no stdio, so nothing is
// buffered that a fatal stop could lose or that an exit could flush.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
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

  FileHandle CreateForWriting(const char* name) override {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    return fd < 0 ? kNoFile : fd;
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
