/*
 * Turns a refused file operation into a pending code or the end of the run. The wrappers pass a
 * refusal to RaiseFailure, which stores the code and, with the switch on, cleans up, reports and
 * exits. With it off, the code waits for TakeFailureCode, and a later failure replaces it.
 */
#include "failure/failure_report.h"

namespace sornel {
namespace {

constexpr char kWouldOverwrite[] = "Output (.FIX) file would overwrite the listing\r\n";

bool fatal = true;
unsigned pending_code = 0;
// Whether a new file of the run's stands, not yet put at its name.
bool new_file_made = false;

// BEL, CR, LF, "ERROR ", the code in decimal, ": I/O ERROR ", CR, LF: one
// piece of text, so that it reaches the console whole.
void WriteFailureReport(Platform& platform, unsigned code) {
  // Room for the largest 32-bit code, 4294967295. Digits are stored lowest first, so 42 lies here
  // as '2', '4' and is copied out backwards.
  char digits[10];
  std::size_t digit_count = 0;
  // Tested at the end, so that code 0 still gives one digit.
  do {
    digits[digit_count++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code != 0);
  // At most 9 + 10 + 14 = 33 bytes are used; no NUL is added, as the length goes along.
  char report[40];
  std::size_t length = 0;
  auto put = [&](const char* text) {
    while (*text != '\0') report[length++] = *text++;
  };
  put("\a\r\nERROR ");
  while (digit_count > 0) report[length++] = digits[--digit_count];
  put(": I/O ERROR \r\n");
  platform.WriteConsole(report, length);
}

void RemoveNewOutput(Platform& platform) {
  if (!new_file_made) return;
  platform.RemoveNewFile();
  // Cleared so that a second call removes nothing.
  new_file_made = false;
}

}  // namespace

void SetFatal(bool on) { fatal = on; }

void RaiseFailure(Platform& platform, unsigned code) {
  pending_code = code;
  if (!fatal) return;
  RemoveNewOutput(platform);
  WriteFailureReport(platform, code);
  platform.EndProcess(static_cast<int>(code));
}

unsigned TakeFailureCode() {
  unsigned code = pending_code;
  pending_code = 0;
  return code;
}

FileHandle OpenInputFile(Platform& platform, const char* name) {
  FileHandle file = platform.OpenListing(name);
  if (file == kNoFile) RaiseFailure(platform, kExitIoFailure);
  return file;
}

void RefuseOverwrite(Platform& platform) {
  RemoveNewOutput(platform);
  platform.WriteConsole(kWouldOverwrite, sizeof kWouldOverwrite - 1);
  platform.EndProcess(kExitWouldOverwrite);
}

std::size_t ReadBlock(Platform& platform, FileHandle file, char* bytes, std::size_t count) {
  std::ptrdiff_t got = platform.ReadFile(file, bytes, count);
  if (got >= 0) return static_cast<std::size_t>(got);
  RaiseFailure(platform, kExitIoFailure);
  // With the switch off, a failure looks like the end of the file here; only the pending code
  // tells them apart.
  return 0;
}

void WriteBlock(Platform& platform, FileHandle file, const char* bytes, std::size_t count) {
  if (!platform.WriteFile(file, bytes, count)) RaiseFailure(platform, kExitIoFailure);
}

void MarkNewFileMade(bool made) { new_file_made = made; }

}  // namespace sornel
