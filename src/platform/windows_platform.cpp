// The platform on Windows: the Win32 file calls on raw handles, no C
// runtime I/O, so standard output carries the bytes as they are (no CR
// added before LF) and nothing is buffered that a fatal stop could lose.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The console method of the platform, not the Win32 macro of that name.
#undef WriteConsole

#include <cstdint>

#include "platform/new_file_name.h"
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

constexpr char kSeparators[] = "/\\:";

// The one new file of a run, until it is put at the output name or removed.
HANDLE new_file = INVALID_HANDLE_VALUE;
char own_name[kNewNameCapacity];

// With the disposition set the system deletes the file when its last handle
// closes, however the process ends: Ctrl-C, Ctrl-Break, the console closed,
// a kill. It is cleared just before the file is put at its name.
bool SetDeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

HANDLE CreateNamedFile(const char* name) {
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(::GetCurrentProcessId()) ^ static_cast<std::uint32_t>(now.LowPart);
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewFileName(name, kSeparators, NewNameNumber(seed, attempt), own_name);
    // Shared for delete, so the rename may open it while this handle is open.
    HANDLE file =
        ::CreateFileA(own_name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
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

  // Opening an existing disk file for writing changes nothing in it; it is
  // closed again at once when it turns out to be one.
  FileHandle OpenDeviceForWriting(const char* name) override {
    HANDLE file = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD attributes = ::GetFileAttributesA(name);
      bool folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return folder ? kIsFolder : kNoFile;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) return FromHandle(file);
    ::CloseHandle(file);
    return kNoFile;
  }

  FileHandle CreateNewFile(const char* name) override {
    new_file = CreateNamedFile(name);
    if (new_file == INVALID_HANDLE_VALUE) return kNoFile;
    if (!SetDeleteOnClose(new_file, true)) {
      RemoveNewFile(FromHandle(new_file));
      return kNoFile;
    }
    return FromHandle(new_file);
  }

  // The listing is open without FILE_SHARE_DELETE, so the system also
  // refuses to replace it by name; the test by identity comes first.
  PutResult PutNewFile(FileHandle file, const char* output_name, FileHandle listing) override {
    if (IsSameFile(output_name, listing)) return PutResult::kNameIsListing;
    if (!SetDeleteOnClose(AsHandle(file), false)) return PutResult::kFailed;
    if (::MoveFileExA(own_name, output_name, MOVEFILE_REPLACE_EXISTING) == 0) {
      SetDeleteOnClose(AsHandle(file), true);
      return PutResult::kFailed;
    }
    new_file = INVALID_HANDLE_VALUE;
    return ::CloseHandle(AsHandle(file)) != 0 ? PutResult::kPut : PutResult::kFailed;
  }

  void RemoveNewFile(FileHandle /*file*/) override {
    if (new_file == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(new_file);
    new_file = INVALID_HANDLE_VALUE;
    ::DeleteFileA(own_name);  // in case the disposition did not take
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
