// The operating system as the tool sees it: a console, files by name, the
// end of the process. Everything else is the tool's own logic, so tests can
// stand in for all of it and make any single operation fail.
#ifndef SORNEL_PLATFORM_PLATFORM_H_
#define SORNEL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace sornel {

// The bytes that end a folder part of a name on this system.
#ifdef _WIN32
constexpr char kFolderSeparators[] = "/\\:";
#else
constexpr char kFolderSeparators[] = "/";
#endif

using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;
// What OpenDeviceForWriting gives for a name it must not replace and cannot
// write: a folder, or a device, pipe, socket or terminal that refuses to open.
constexpr FileHandle kNotWritable = -2;

// How PutNewFile ended.
enum class PutResult { kPut, kNameIsListing, kFailed };

class Platform {
 public:
  // Writes the bytes to standard output unbuffered and unchecked.
  virtual void WriteConsole(const char* bytes, std::size_t count) = 0;

  // Opens an existing file for reading; kNoFile when refused or not a file.
  virtual FileHandle OpenForReading(const char* name) = 0;

  // Opens the folder of the output name once, before the output is made;
  // the calls below that take that name then act in this folder, wherever
  // its path leads later. False when refused.
  virtual bool OpenOutputFolder(const char* name) = 0;

  // Opens name for writing as it is when the file it names, through any
  // links, is a device, a pipe or a terminal, judged on the file opened;
  // nothing is created or cut. kNotWritable for a folder or for such a file
  // that refuses to open; kNoFile for anything else (no such name, a
  // dangling link, a regular file), with nothing left open.
  virtual FileHandle OpenDeviceForWriting(const char* name) = 0;

  // Creates a new, empty file, mode 0666 less the umask, in the folder of
  // name, under a name no other file has, or under none where the system
  // can, until PutNewFile. At most one at a time. Until it is put or
  // removed, any signal that ends the process by default removes it first.
  // kNoFile when refused.
  virtual FileHandle CreateNewFile(const char* name) = 0;

  // Closes the new file and, unless name is now the listing by any path,
  // puts it at name in place of whatever stands there: a link is replaced,
  // not followed, and a regular file's permissions (and, where the runner
  // may, its owner) pass to the new file. On kNameIsListing or kFailed the
  // new file is left for RemoveNewFile, and what stands at name is untouched.
  virtual PutResult PutNewFile(FileHandle file, const char* name, FileHandle listing) = 0;

  // Closes the new file if still open and removes it; unchecked, as a run
  // that gets here is failing already.
  virtual void RemoveNewFile(FileHandle file) = 0;

  // Reads up to count bytes; the number read, 0 at the end, -1 when refused.
  virtual std::ptrdiff_t ReadFile(FileHandle file, char* bytes, std::size_t count) = 0;

  // Writes all count bytes; false when refused or the disk is full.
  virtual bool WriteFile(FileHandle file, const char* bytes, std::size_t count) = 0;

  // Closes a file opened by OpenDeviceForWriting; false when refused.
  virtual bool CloseFile(FileHandle file) = 0;

  // True when name denotes the very file that open_file is, by any path.
  virtual bool IsSameFile(const char* name, FileHandle open_file) = 0;

  // Ends the process at once with the status; nothing is flushed or closed.
  [[noreturn]] void EndProcess(int status) {
    EndProcessNow(status);
    std::abort();  // not reached: a virtual call cannot promise not to return
  }

 protected:
  // Never deleted through this interface, so no virtual destructor: the
  // tool then needs no operator delete of the C++ runtime.
  ~Platform() = default;

  // EndProcess's work; must not return.
  virtual void EndProcessNow(int status) = 0;
};

// The operating system this binary was built for.
Platform& SystemPlatform();

// The text the user gave after the program's name: its first argument, as
// bytes (on Windows, UTF-8).
const char* CommandTail(int argc, char** argv);

}  // namespace sornel

#endif  // SORNEL_PLATFORM_PLATFORM_H_
