// The platform on Windows: the Win32 file calls on raw handles, no C
// runtime I/O, so standard output carries the bytes as they are (no CR
// added before LF) and nothing is buffered that a fatal stop could lose.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The console method of the platform, not the Win32 macro of that name.
#undef WriteConsole

#include "platform/platform.h"

namespace sornel {
namespace {

// The run keeps a handle as a number, as it keeps a POSIX descriptor.
HANDLE AsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (::WriteFile(handle, bytes, part, &written, nullptr) == 0 || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

bool IsSameHandle(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION a_info;
  BY_HANDLE_FILE_INFORMATION b_info;
  return ::GetFileInformationByHandle(a, &a_info) != 0 &&
         ::GetFileInformationByHandle(b, &b_info) != 0 &&
         a_info.dwVolumeSerialNumber == b_info.dwVolumeSerialNumber &&
         a_info.nFileIndexHigh == b_info.nFileIndexHigh &&
         a_info.nFileIndexLow == b_info.nFileIndexLow;
}

class WindowsPlatform final : public Platform {
 public:
  void WriteConsole(const char* bytes, std::size_t count) override {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
  }

  // A folder cannot be opened this way: it is an open that failed.
  FileHandle OpenForReading(const char* name) override {
    return FromHandle(::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  // The listing is open without FILE_SHARE_WRITE, so the system refuses a
  // second handle for writing to it (a failed create); the identity is still
  // tested on the handle that will be written before anything is cut.
  FileHandle CreateForWriting(const char* name, FileHandle listing) override {
    HANDLE file = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNoFile;
    FileHandle result = FromHandle(file);
    if (IsSameHandle(file, AsHandle(listing))) {
      result = kSameAsListing;
    } else if (::GetFileType(file) == FILE_TYPE_DISK && ::SetEndOfFile(file) == 0) {
      // Only a disk file is cut: NUL and the console keep working.
      result = kNoFile;
    }
    if (result != FromHandle(file)) ::CloseHandle(file);
    return result;
  }

  std::ptrdiff_t ReadFile(FileHandle file, char* bytes, std::size_t count) override {
    DWORD got = 0;
    if (::ReadFile(AsHandle(file), bytes, static_cast<DWORD>(count), &got, nullptr) == 0) return -1;
    return static_cast<std::ptrdiff_t>(got);
  }

  bool WriteFile(FileHandle file, const char* bytes, std::size_t count) override {
    return WriteAll(AsHandle(file), bytes, count);
  }

  bool CloseFile(FileHandle file) override { return ::CloseHandle(AsHandle(file)) != 0; }

  // By identity, as names are blind to case here and links give a file
  // several names: the volume and the file's index on it.
  bool IsSameFile(const char* name, FileHandle open_file) override {
    HANDLE named = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    bool same = IsSameHandle(named, AsHandle(open_file));
    ::CloseHandle(named);
    return same;
  }

 protected:
  // At once: no C runtime exit handler and no DLL detach runs after it.
  void EndProcessNow(int status) override {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  }
};

}  // namespace

Platform& SystemPlatform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace sornel
