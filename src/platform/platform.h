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

// How OpenDeviceForWriting ended.
enum class DeviceOpen {
  kNoDevice,   // no such file to write as it is: the output is a new file
  kOpened,     // a pipe, a terminal or the null device, open for writing
  kIsListing,  // what the name leads to is the open listing
  kRefused,    // anything else that is no regular file: kept, not written
};

// How PutNewFile ended.
enum class PutResult { kPut, kNameIsListing, kFailed };

// Every name the run hands over shares one folder part, the word's; the
// folder is looked up once, by OpenListing, and every later name is taken
// there by its own part, whatever links on the word's path do meanwhile.
// A name holds at most 39 bytes, as the run cuts them: a longer one is
// refused where the platform copies it.
class Platform {
 public:
  // Writes the bytes to standard output unbuffered and unchecked.
  virtual void WriteConsole(const char* bytes, std::size_t count) = 0;

  // Looks up name's folder, once for the run, and opens name there for
  // reading; kNoFile when either is refused or name is a folder.
  virtual FileHandle OpenListing(const char* name) = 0;

  // Opens name for writing as it is when the file it leads to, through any
  // links, is a pipe, a terminal that a program reads back (not /dev/ptmx
  // or a master side) or the null device (on Windows any device that is no
  // disk file: a pipe, the console, NUL, a port; but a character device
  // with an identity that is not NUL's, as Wine shows Linux's), judged
  // before the open and on the file opened; nothing is created or cut.
  // kNoDevice for no such name, a dangling link or a regular file, with
  // nothing left open.
  virtual DeviceOpen OpenDeviceForWriting(const char* name, FileHandle listing,
                                          FileHandle* device) = 0;

  // Creates a new, empty file in the folder, under a name no other file
  // has, or none where the system can, until PutNewFile; readable by the
  // runner alone while a regular file stands at name, else with the rights
  // of any new file there. At most one at a time. Until it is put or
  // removed, any signal that can be caught and ends the process by default
  // removes it: not KILL, nor the real-time numbers the C library keeps
  // for itself (PIPE and XFSZ are ignored, their failures results). On
  // Windows any end of the process removes it, but a kill in the moment
  // between its create and its delete mark, or in its put's rename.
  // kNoFile when refused, where a failed run could not remove it again,
  // and on Windows where a .FIX marked read-only stands at name.
  virtual FileHandle CreateNewFile(const char* name) = 0;

  // Closes the new file and, unless name is now the listing by any path,
  // puts it at name in place of whatever stands there: a link is replaced,
  // not followed, and a regular file's owner, group and permissions pass to
  // the new file as far as the runner may give them, its ACL whole or the
  // put fails (on Windows its hidden, system, archive and not-indexed
  // attributes; a .FIX marked read-only is refused instead). On
  // kNameIsListing or kFailed the new file is left for RemoveNewFile, and
  // what stands at name is as it was.
  virtual PutResult PutNewFile(FileHandle file, const char* name, FileHandle listing) = 0;

  // Closes the new file if still open and removes it; unchecked, as a run
  // that gets here is failing already.
  virtual void RemoveNewFile() = 0;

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
