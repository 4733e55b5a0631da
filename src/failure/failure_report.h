// Run-wide failure handling. File operations do not return their failures:
// they raise them here, and while the fatal switch is on (all of the run but
// the opening of the listing) a failure stops the run with its report.
#ifndef SORNEL_FAILURE_FAILURE_REPORT_H_
#define SORNEL_FAILURE_FAILURE_REPORT_H_

#include <cstddef>

#include "platform/platform.h"

namespace sornel {

// The one failure code: input/output failure. Also the exit status after it.
constexpr unsigned kIoFailure = 3;
// The exit status when the output would be the listing itself.
constexpr int kExitWouldOverwrite = 4;

// Turns the fatal switch on or off; it is on when a run starts.
void SetFatal(bool on);

// Records the code. With the switch on it writes the report and ends the
// process with the code as status; with it off it returns.
void RaiseFailure(Platform& platform, unsigned code);

// Returns the pending code, 0 when none, and clears it.
unsigned TakeFailureCode();

// Says that the output would overwrite the listing and ends the process with
// kExitWouldOverwrite; nothing has been created or cut.
[[noreturn]] void RefuseOverwrite(Platform& platform);

// The file operations of the run. Each raises kIoFailure when the system
// refuses it, so with the fatal switch on none of them returns a failure.
// CreateOutputFile refuses, as RefuseOverwrite, a name that is the listing.
FileHandle OpenInputFile(Platform& platform, const char* name);
FileHandle CreateOutputFile(Platform& platform, const char* name, FileHandle listing);
std::size_t ReadBlock(Platform& platform, FileHandle file, char* bytes, std::size_t count);
void WriteBlock(Platform& platform, FileHandle file, const char* bytes, std::size_t count);
void CloseOutputFile(Platform& platform, FileHandle file);

}  // namespace sornel

#endif  // SORNEL_FAILURE_FAILURE_REPORT_H_
