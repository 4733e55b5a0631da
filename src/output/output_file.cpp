/*
 * Chooses where the output goes and later completes it: is_new, set at creation, decides whether
 * finishing only closes a device or puts a new file at the name.
 */
#include "output/output_file.h"

#include "failure/failure_report.h"

namespace sornel {

OutputFile CreateOutputFile(Platform& platform, const char* name, FileHandle listing) {
  FileHandle device = kNoFile;
  switch (platform.OpenDeviceForWriting(name, listing, &device)) {
    case DeviceOpen::kOpened:
      return {device, false};
    case DeviceOpen::kIsListing:
      RefuseOverwrite(platform);  // ends the run: no fall-through
    case DeviceOpen::kRefused:
      RaiseFailure(platform, kExitIoFailure);
      return {kNoFile, false};
    case DeviceOpen::kNoDevice:
      // A regular file at the name, or none, leads here; an old one stays untouched until the put.
      break;
  }
  const FileHandle file = platform.CreateNewFile(name);
  if (file == kNoFile) RaiseFailure(platform, kExitIoFailure);
  MarkNewFileMade(file != kNoFile);
  return {file, file != kNoFile};
}

void FinishOutputFile(Platform& platform, const OutputFile& output, const char* name,
                      FileHandle listing) {
  if (!output.is_new) {
    if (!platform.CloseFile(output.handle)) RaiseFailure(platform, kExitIoFailure);
    return;
  }
  switch (platform.PutNewFile(output.handle, name, listing)) {
    case PutResult::kPut:
      // Cleared only once the put has succeeded, so that a failure before then still finds the new
      // file marked as made.
      MarkNewFileMade(false);
      return;
    case PutResult::kNameIsListing:
      RefuseOverwrite(platform);  // ends the run: no fall-through
    case PutResult::kFailed:
      RaiseFailure(platform, kExitIoFailure);
  }
}

}  // namespace sornel
