// Holds a file open for a while, as another program on Windows would:
//   hold_file.exe read|write SECONDS NAME
// "read" opens it as a virus scanner or an editor's preview does, for
// reading and not sharing delete, so that it cannot be replaced meanwhile;
// "write" as an assembler still writing it, sharing everything. Writes
// "held" to standard output once the file is open.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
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
