// Run-wide failure handling. File operations do not return their failures:
// they raise them here, and while the fatal switch is on (all of the run but
// the opening of the listing) a failure stops the run with its report.
#ifndef SORNEL_FAILURE_FAILURE_REPORT_H_
#define SORNEL_FAILURE_FAILURE_REPORT_H_

#include <cstddef>

#include "platform/exit_status.h"
#include "platform/platform.h"

namespace sornel {

// Turns the fatal switch on or off; it is on when a run starts.
void SetFatal(bool on);

// Records the code, kExitIoFailure for every file failure. With the switch
// on it writes the report and ends the process with the code as status;
// with it off it returns.
void RaiseFailure(Platform& platform, unsigned code);

// Returns the pending code, 0 when none, and clears it.
unsigned TakeFailureCode();

// Says that the output would overwrite the listing and ends the process with
// kExitWouldOverwrite; what stands at the output name is untouched.
[[noreturn]] void RefuseOverwrite(Platform& platform);

// The file operations of the run. Each raises kExitIoFailure when the system
// refuses it, so with the fatal switch on none of them returns a failure.
// How the output is made and put: output/output_file.h.
FileHandle OpenInputFile(Platform& platform, const char* name);
std::size_t ReadBlock(Platform& platform, FileHandle file, char* bytes, std::size_t count);
void WriteBlock(Platform& platform, FileHandle file, const char* bytes, std::size_t count);

// Marks whether a new file of the run's stands, made and not yet put at
// its name: every fatal stop and the refusal then remove it, so that a
// failed run leaves what stood at the name as it was.
void MarkNewFileMade(bool made);

}  // namespace sornel

#endif  // SORNEL_FAILURE_FAILURE_REPORT_H_
