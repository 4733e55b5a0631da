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
#include <cstring>
#include <cwchar>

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
// Room for the longest path the system takes, and a name of the run in it.
constexpr DWORD kWidePathCapacity = 32768 + kWideCapacity;

// name as UTF-16 into wide (capacity units); false for bytes that are not
// UTF-8 (a name cut inside a letter), which then name no file.
bool ToWide(const char* name, wchar_t* wide, int capacity) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, capacity) > 0;
}

// A full path, as the system takes it.
struct WidePath {
  wchar_t units[kWidePathCapacity];
};

// The listing's folder by the path the system gives its handle, held open
// from the listing's open to the end of the run ("\\?\C:\Projects\Blink\"):
// every later name is taken there, so a junction or folder link on the
// word's path switched meanwhile changes nothing, and no such path is cut
// at 260 characters. Where the system gives the handle no path (Wine, past
// 260 characters), the folder part's own full path stands in.
WidePath folder;
DWORD folder_length = 0;
HANDLE folder_handle = INVALID_HANDLE_VALUE;

// name's own part (what follows its folder part) in the folder, under
// Win32's rules, as cmd and Explorer give them: trailing dots and spaces
// dropped; a DOS device name (NUL, CON, COM1, ..., and with an extension
// where the running Windows still takes it for the device) is the device
// itself. False where it names no file: none, or dots and spaces alone.
bool PathInFolder(const char* name, WidePath* path) {
  wchar_t typed[kWideCapacity];
  if (!ToWide(name + FolderLength(name, kFolderSeparators), typed, kWideCapacity)) return false;
  const DWORD device = ::GetFullPathNameW(typed, kWidePathCapacity, path->units, nullptr);
  if (device > 4 && device < kWidePathCapacity && std::wcsncmp(path->units, L"\\\\.\\", 4) == 0) {
    return true;
  }
  std::size_t end = std::wcslen(typed);
  while (end > 0 && (typed[end - 1] == L'.' || typed[end - 1] == L' ')) --end;
  std::memcpy(path->units, folder.units, folder_length * sizeof(wchar_t));
  std::wmemcpy(path->units + folder_length, typed, end);
  path->units[folder_length + end] = L'\0';
  return end > 0;
}

// Opens the word's folder part (the working folder when there is none) so
// that it cannot be moved or removed while the run lasts, and takes the
// path the system gives it.
bool BindFolder(const char* name) {
  char part[kNewNameCapacity] = ".";
  const std::size_t length = FolderLength(name, kFolderSeparators);
  if (length + 2 > sizeof part) return false;  // no name of the run is this long
  if (length > 0) {
    std::memcpy(part, name, length);
    part[length] = '\0';
    // "C:" alone is the working folder of drive C.
    if (name[length - 1] == ':') std::memcpy(part + length, ".", 2);
  }
  wchar_t wide[kWideCapacity + 1];
  if (!ToWide(part, wide, kWideCapacity + 1)) return false;
  folder_handle =
      ::CreateFileW(wide, FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder_handle == INVALID_HANDLE_VALUE) return false;
  folder_length = ::GetFinalPathNameByHandleW(folder_handle, folder.units, 32768,
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (folder_length == 0 || folder_length >= 32768) {
    folder_length = ::GetFullPathNameW(wide, 32768, folder.units, nullptr);
    if (folder_length == 0 || folder_length >= 32768) return false;
  }
  if (folder.units[folder_length - 1] != L'\\') folder.units[folder_length++] = L'\\';
  return true;
}

HANDLE OpenPath(const WidePath& path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  return ::CreateFileW(path.units, access, share, nullptr, creation, flags, nullptr);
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

// By identity, as names are blind to case here and links give a file
// several names: the volume and the file's index on it.
bool PathIsOpenFile(const WidePath& path, HANDLE open_file) {
  HANDLE named = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = IsSameHandle(named, open_file);
  ::CloseHandle(named);
  return same;
}

// A character device's identity, where the system tells one: false for
// the console, a port or NUL on Windows, which have none.
bool DeviceIdentity(HANDLE device, FILE_ID_INFO* id) {
  return ::GetFileInformationByHandleEx(device, FileIdInfo, id, sizeof *id) != 0;
}

// A character device that Windows writes as it is: the console, a port,
// NUL. Wine shows every POSIX character device with NUL's type, and with
// an identity: one that has one must be NUL's own.
bool IsWindowsCharacterDevice(HANDLE device) {
  FILE_ID_INFO id;
  if (!DeviceIdentity(device, &id)) return true;
  HANDLE null =
      ::CreateFileW(L"\\\\.\\NUL", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) return false;
  FILE_ID_INFO null_id;
  const bool is_null = DeviceIdentity(null, &null_id) &&
                       id.VolumeSerialNumber == null_id.VolumeSerialNumber &&
                       std::memcmp(&id.FileId, &null_id.FileId, sizeof id.FileId) == 0;
  ::CloseHandle(null);
  return is_null;
}

// The run's new file, from CreateNewFile to its put or its removal, is in
// one of these states, which the globals below show:
//
//   state            new_file            keeper
//   none             INVALID             INVALID
//   made             the writing handle  INVALID  (for two calls: a kill
//                                                   then leaves the file)
//   open             the writing handle  open, the file marked to be deleted
//   closed           INVALID             open, the file marked to be deleted
//   put              INVALID             INVALID
//
// keeper is a second handle that holds the delete mark, so that the writing
// handle closes (and reports what the close finds) before the rename, and
// the file still goes however the run ends until it is put.
HANDLE new_file = INVALID_HANDLE_VALUE;
HANDLE keeper = INVALID_HANDLE_VALUE;
WidePath new_file_path;

// The .FIX's path while it is put, and the path of a name used in one call.
WidePath output_path;
WidePath name_path;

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

// Whether another program has the file at path open without sharing its
// delete, so that a rename over it would be refused: asked before the new
// file's delete mark is cleared for the rename, so that while the run waits
// the mark stands, and a kill then still removes the new file.
bool IsHeldAgainstReplacing(const WidePath& path) {
  HANDLE probe = OpenPath(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, 0);
  if (probe == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(probe);
  return false;
}

// ERROR_SUCCESS once the new file stands at to, and is the run's no more;
// else the error, and the new file is to be deleted again.
DWORD MoveIntoPlace(const WidePath& to) {
  ::EnterCriticalSection(&putting);
  DWORD error = ERROR_SUCCESS;
  if (!SetDeleteOnClose(keeper, false)) {
    error = ERROR_GEN_FAILURE;
  } else if (::MoveFileExW(new_file_path.units, to.units, MOVEFILE_REPLACE_EXISTING) == 0) {
    error = ::GetLastError();
    SetDeleteOnClose(keeper, true);
  } else {
    // Nothing was written through it: its close has nothing to report.
    ::CloseHandle(keeper);
    keeper = INVALID_HANDLE_VALUE;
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

// The writing handle of a new file under a name no other file has. Shared
// for delete, so that the keeper and the rename may open it; not for
// reading, so that no other program reads it before it is whole.
HANDLE CreateNamedFile() {
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(::GetCurrentProcessId()) ^ static_cast<std::uint32_t>(now.LowPart);
  HANDLE file = INVALID_HANDLE_VALUE;
  char own[kNewNameCapacity];
  TakeNewName(seed, own, [&file](const char* name) {
    if (!PathInFolder(name, &new_file_path)) return NameAttempt::kRefused;
    file = OpenPath(new_file_path, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL);
    if (file != INVALID_HANDLE_VALUE) return NameAttempt::kTaken;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NameAttempt::kInUse
                                                                       : NameAttempt::kRefused;
  });
  return file;
}

// Refused here, so that every Windows, and Wine, keeps a read-only .FIX.
bool IsMarkedReadOnly(const WidePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.units);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The attributes a user may have set on the old .FIX that pass to the new
// one; read-only is refused instead, and the rest are the system's.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the new file the old file's kept attributes; unchecked, as a file
// system that keeps none still gets the output.
void KeepOldAttributes(HANDLE file, DWORD old_attributes) {
  if (old_attributes == INVALID_FILE_ATTRIBUTES) return;
  FILE_BASIC_INFO basic = {};  // times of 0: left as they are
  basic.FileAttributes = (old_attributes & kKeptAttributes) | FILE_ATTRIBUTE_NORMAL;
  if ((basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  }
  ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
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
  FileHandle OpenListing(const char* name) override {
    if (!BindFolder(name) || !PathInFolder(name, &name_path)) return kNoFile;
    return FromHandle(OpenPath(name_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  }

  // A disk file is never opened for writing: what the name leads to is
  // looked at through a handle that may not write, and only a device
  // (NUL, CON, a pipe) is opened again to be written, and kept only when
  // it is still no disk file.
  DeviceOpen OpenDeviceForWriting(const char* name, FileHandle listing,
                                  FileHandle* device) override {
    const WidePath& path = name_path;
    if (!PathInFolder(name, &name_path)) return DeviceOpen::kNoDevice;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE looked_at = OpenPath(path, FILE_READ_ATTRIBUTES, share, OPEN_EXISTING, 0);
    if (looked_at == INVALID_HANDLE_VALUE) {
      const DWORD attributes = ::GetFileAttributesW(path.units);
      const bool is_folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return is_folder ? DeviceOpen::kRefused : DeviceOpen::kNoDevice;
    }
    const bool disk = ::GetFileType(looked_at) == FILE_TYPE_DISK;
    ::CloseHandle(looked_at);
    if (disk) return DeviceOpen::kNoDevice;
    HANDLE file = OpenPath(path, GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return DeviceOpen::kRefused;
    DeviceOpen result = DeviceOpen::kNoDevice;
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK) {
      if (IsSameHandle(file, AsHandle(listing))) {
        result = DeviceOpen::kIsListing;
      } else if (type == FILE_TYPE_CHAR && !IsWindowsCharacterDevice(file)) {
        result = DeviceOpen::kRefused;
      } else {
        *device = FromHandle(file);
        return DeviceOpen::kOpened;
      }
    }
    ::CloseHandle(file);
    return result;
  }

  // A .FIX marked read-only is refused before a byte is read.
  FileHandle CreateNewFile(const char* name) override {
    if (!PathInFolder(name, &name_path) || IsMarkedReadOnly(name_path)) return kNoFile;
    new_file = CreateNamedFile();
    if (new_file == INVALID_HANDLE_VALUE) return kNoFile;
    keeper = OpenPath(new_file_path, DELETE | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    if (keeper == INVALID_HANDLE_VALUE || !SetDeleteOnClose(keeper, true)) {
      RemoveNewFile();
      return kNoFile;
    }
    return FromHandle(new_file);
  }

  // The listing is open without FILE_SHARE_DELETE, so the system also
  // refuses to replace it by name; the test by identity comes first. A
  // .FIX that another program holds open for a moment (a virus scanner, the
  // search indexer, an editor's preview) is waited for, a second at most.
  PutResult PutNewFile(FileHandle file, const char* output_name, FileHandle listing) override {
    const WidePath& to = output_path;
    if (!PathInFolder(output_name, &output_path)) return PutResult::kFailed;
    const DWORD old_attributes = ::GetFileAttributesW(to.units);
    KeepOldAttributes(AsHandle(file), old_attributes);
    // Closed first: what the close reports, the old .FIX is still as it was.
    new_file = INVALID_HANDLE_VALUE;
    if (::CloseHandle(AsHandle(file)) == 0) return PutResult::kFailed;
    for (int attempt = 1;; ++attempt) {
      if (PathIsOpenFile(to, AsHandle(listing))) return PutResult::kNameIsListing;
      if (IsMarkedReadOnly(to)) return PutResult::kFailed;
      const DWORD error = IsHeldAgainstReplacing(to) ? ERROR_SHARING_VIOLATION : MoveIntoPlace(to);
      if (error == ERROR_SUCCESS) return PutResult::kPut;
      if (!IsHeldByAnother(error) || attempt == kPutAttempts) return PutResult::kFailed;
      ::Sleep(kPutPauseMilliseconds);
    }
  }

  void RemoveNewFile() override {
    const bool made = new_file != INVALID_HANDLE_VALUE || keeper != INVALID_HANDLE_VALUE;
    if (new_file != INVALID_HANDLE_VALUE) ::CloseHandle(new_file);
    new_file = INVALID_HANDLE_VALUE;
    if (keeper != INVALID_HANDLE_VALUE) ::CloseHandle(keeper);
    keeper = INVALID_HANDLE_VALUE;
    // Where the disposition did not take, or was never set.
    if (made) ::DeleteFileW(new_file_path.units);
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

  bool IsSameFile(const char* name, FileHandle open_file) override {
    return PathInFolder(name, &name_path) && PathIsOpenFile(name_path, AsHandle(open_file));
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
