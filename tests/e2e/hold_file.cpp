// Holds a file open for a while, as another program on Windows would:
//   hold_file.exe read|write SECONDS NAME
// "read" opens it as a virus scanner or an editor's preview does, for
// reading and not sharing delete, so that it cannot be replaced meanwhile;
// "write" as an assembler still writing it, sharing everything. Writes
// "held" to standard output once the file is open.
//   hold_file.exe peek 0 NAME
// opens it for reading as a viewer that shares everything would, and ends
// at once: 0 when it could, 1 when it could not.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (std::strcmp(argv[1], "peek") == 0) {
    HANDLE file =
        ::CreateFileA(argv[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 1 : 0;
  }
  const bool write = std::strcmp(argv[1], "write") == 0;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (write ? FILE_SHARE_DELETE : 0);
  HANDLE file = ::CreateFileA(argv[3], write ? GENERIC_WRITE : GENERIC_READ, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
  ::Sleep(static_cast<DWORD>(std::atof(argv[2]) * 1000));
  ::CloseHandle(file);
  return 0;
}
