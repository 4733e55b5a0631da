// The platform on Windows: the Win32 file calls on raw handles, no C
// runtime I/O, so standard output carries the bytes as they are (no CR
// added before LF) and nothing is buffered that a fatal stop could lose.
// Names travel through the run as UTF-8 bytes, so that the name rules stay
// byte rules, and meet the system as UTF-16: any name a user can type.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>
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

// Room for any name of the run as UTF-16: never more units than UTF-8 bytes.
constexpr int kWideCapacity = kNewNameCapacity + 1;

// name as UTF-16 into wide; false for bytes that are not UTF-8 (a name cut
// inside a letter), which then name no file.
bool ToWide(const char* name, wchar_t* wide) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideCapacity) > 0;
}

HANDLE OpenByName(const char* name, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  wchar_t wide[kWideCapacity];
  if (!ToWide(name, wide)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(wide, access, share, nullptr, creation, flags, nullptr);
}

DWORD AttributesOf(const char* name) {
  wchar_t wide[kWideCapacity];
  return ToWide(name, wide) ? ::GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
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

// Held from the moment the disposition is cleared until the new file is put
// or marked again, so that a Ctrl-C, which comes on a thread of its own,
// finds the new file either in place or to be deleted.
CRITICAL_SECTION putting;

// A .FIX that another program has open refuses the rename for a moment:
// tried kPutAttempts times, a second in all.
constexpr int kPutAttempts = 20;
constexpr DWORD kPutPauseMilliseconds = 50;

bool IsHeldByAnother(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// ERROR_SUCCESS once the new file stands at to; else the error, and the
// new file is to be deleted again.
DWORD MoveIntoPlace(HANDLE file, const wchar_t* from, const wchar_t* to) {
  ::EnterCriticalSection(&putting);
  DWORD error = ERROR_SUCCESS;
  if (!SetDeleteOnClose(file, false)) {
    error = ERROR_GEN_FAILURE;
  } else if (::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) == 0) {
    error = ::GetLastError();
    SetDeleteOnClose(file, true);
  } else {
    new_file = INVALID_HANDLE_VALUE;
  }
  ::LeaveCriticalSection(&putting);
  return error;
}

// Ctrl-C and Ctrl-Break end the run as Windows' own handler would, with
// STATUS_CONTROL_C_EXIT, never with a status a script takes for success;
// the system then closes the new file, and so deletes it.
BOOL WINAPI EndOnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::EnterCriticalSection(&putting);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

HANDLE CreateNamedFile(const char* name) {
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(::GetCurrentProcessId()) ^ static_cast<std::uint32_t>(now.LowPart);
  for (unsigned attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    MakeNewFileName(name, kFolderSeparators, NewNameNumber(seed, attempt), own_name);
    // Shared for delete, so the rename may open it while this handle is open.
    HANDLE file = OpenByName(own_name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform() {
    ::InitializeCriticalSection(&putting);
    ::SetConsoleCtrlHandler(EndOnControl, TRUE);
  }

  void WriteConsole(const char* bytes, std::size_t count) override {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
  }

  // A folder cannot be opened this way: it is an open that failed. Shared
  // for writing, so that a listing an assembler or an editor still holds is
  // read; not for delete, so that it cannot be replaced by name while open.
  FileHandle OpenForReading(const char* name) override {
    return FromHandle(OpenByName(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  }

  // A folder holding an open file cannot be renamed here: names serve.
  bool OpenOutputFolder(const char* /*name*/) override { return true; }

  // A disk file is never opened for writing: what the name leads to is
  // looked at through a handle that may not write, and only a device
  // (NUL, CON, a pipe) is opened again to be written, and kept only when
  // it is still no disk file.
  FileHandle OpenDeviceForWriting(const char* name) override {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE looked_at = OpenByName(name, FILE_READ_ATTRIBUTES, share, OPEN_EXISTING, 0);
    if (looked_at == INVALID_HANDLE_VALUE) {
      DWORD attributes = AttributesOf(name);
      bool folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return folder ? kNotWritable : kNoFile;
    }
    const bool disk = ::GetFileType(looked_at) == FILE_TYPE_DISK;
    ::CloseHandle(looked_at);
    if (disk) return kNoFile;
    HANDLE file = OpenByName(name, GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return kNotWritable;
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
  // refuses to replace it by name; the test by identity comes first. A
  // .FIX that another program holds open for a moment (a virus scanner, the
  // search indexer, an editor's preview) is waited for, a second at most.
  PutResult PutNewFile(FileHandle file, const char* output_name, FileHandle listing) override {
    wchar_t from[kWideCapacity];
    wchar_t to[kWideCapacity];
    if (!ToWide(own_name, from) || !ToWide(output_name, to)) return PutResult::kFailed;
    for (int attempt = 1;; ++attempt) {
      if (IsSameFile(output_name, listing)) return PutResult::kNameIsListing;
      // Refused here, so that every Windows, and Wine, keeps a read-only .FIX.
      const DWORD attributes = AttributesOf(output_name);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return PutResult::kFailed;
      }
      const DWORD error = MoveIntoPlace(AsHandle(file), from, to);
      if (error == ERROR_SUCCESS) break;
      if (!IsHeldByAnother(error) || attempt == kPutAttempts) return PutResult::kFailed;
      ::Sleep(kPutPauseMilliseconds);
    }
    return ::CloseHandle(AsHandle(file)) != 0 ? PutResult::kPut : PutResult::kFailed;
  }

  void RemoveNewFile(FileHandle /*file*/) override {
    if (new_file == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(new_file);
    new_file = INVALID_HANDLE_VALUE;
    wchar_t wide[kWideCapacity];
    if (ToWide(own_name, wide)) ::DeleteFileW(wide);  // in case the disposition did not take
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
    HANDLE named = OpenByName(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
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

// Made before main, so that no guard of a function's static is needed.
WindowsPlatform system_platform;

}  // namespace

Platform& SystemPlatform() { return system_platform; }

// The command line as the system holds it, in UTF-16, so that no letter is
// lost to a code page; its first argument as UTF-8.
const char* CommandTail(int /*argc*/, char** /*argv*/) {
  static char tail[1024];
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr || count < 2) return "";
  // Only the first 78 bytes count: 300 units give more, and fit as UTF-8.
  wchar_t* word = words[1];
  int units = 0;
  while (units < 300 && word[units] != L'\0') ++units;
  if (units == 300 && IS_HIGH_SURROGATE(word[units - 1])) --units;
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, word, units, tail,
                                           static_cast<int>(sizeof tail) - 1, nullptr, nullptr);
  tail[length > 0 ? length : 0] = '\0';
  return tail;
}

}  // namespace sornel
