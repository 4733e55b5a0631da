// How a .FIX is made and put: a pipe, a terminal or the null device at the
// name is written as it is, unless it is the listing (refused); any other
// special file there is a file failure; anything else is written into a new
// file, put at the name only once it is whole. Every failure goes to the
// failure report, which removes the new file at a fatal stop.
#ifndef SORNEL_OUTPUT_OUTPUT_FILE_H_
#define SORNEL_OUTPUT_OUTPUT_FILE_H_

#include "platform/platform.h"

namespace sornel {

// The output as it was made: the file it is written to, and whether that
// is a new file, to be put at the name once whole, or the device there.
struct OutputFile {
  FileHandle handle;
  bool is_new;
};

// Opens the output at name: the device there, or a new file.
OutputFile CreateOutputFile(Platform& platform, const char* name, FileHandle listing);

// Closes the output and puts a new file at the name, refusing, as
// RefuseOverwrite, a name that has become the listing in the meantime.
void FinishOutputFile(Platform& platform, const OutputFile& output, const char* name,
                      FileHandle listing);

}  // namespace sornel

#endif  // SORNEL_OUTPUT_OUTPUT_FILE_H_
