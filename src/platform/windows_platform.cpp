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

  FileHandle CreateForWriting(const char* name) override {
    return FromHandle(::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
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
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    bool same = ::GetFileInformationByHandle(named, &a) != 0 &&
                ::GetFileInformationByHandle(AsHandle(open_file), &b) != 0 &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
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
