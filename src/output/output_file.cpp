/*
 * Opens the output as a device or a new file, and records only the new file, so that the finish
 * can tell which to close and which to put at its name.
 */
#include "output/output_file.h"

#include "failure/failure_report.h"

namespace sornel {

FileHandle CreateOutputFile(Platform& platform, const char* name, FileHandle listing) {
  FileHandle device = kNoFile;
  switch (platform.OpenDeviceForWriting(name, listing, &device)) {
    case DeviceOpen::kOpened:
      return device;
    case DeviceOpen::kIsListing:
      RefuseOverwrite(platform);
    case DeviceOpen::kRefused:
      RaiseFailure(platform, kExitIoFailure);
      return kNoFile;
    case DeviceOpen::kNoDevice:
      break;
  }
  RecordNewOutput(platform.CreateNewFile(name));
  if (NewOutput() == kNoFile) RaiseFailure(platform, kExitIoFailure);
  return NewOutput();
}

void FinishOutputFile(Platform& platform, FileHandle file, const char* name, FileHandle listing) {
  // A device was never recorded, so closing it is all that is left.
  if (file != NewOutput()) {
    if (!platform.CloseFile(file)) RaiseFailure(platform, kExitIoFailure);
    return;
  }
  switch (platform.PutNewFile(file, name, listing)) {
    case PutResult::kPut:
      // The file is now the output itself, which a later fatal stop must not remove.
      RecordNewOutput(kNoFile);
      return;
    case PutResult::kNameIsListing:
      RefuseOverwrite(platform);
    case PutResult::kFailed:
      RaiseFailure(platform, kExitIoFailure);
  }
}

}  // namespace sornel
