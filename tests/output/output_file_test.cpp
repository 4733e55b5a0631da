#include "output/output_file.h"

#include <gtest/gtest.h>

#include "failure/failure_report.h"
#include "platform/fake_platform.h"

namespace sornel {
namespace {

// A device at the name is written as it is: no new file is made, and the
// device is closed at the end.
TEST(OutputFile, ADeviceAtTheNameIsWrittenAsItIs) {
  FakePlatform platform;
  platform.files["IN.LST"] = "";
  platform.files["NUL"] = "";
  platform.devices.insert("NUL");
  SetFatal(true);
  const FileHandle listing = platform.OpenListing("IN.LST");
  const OutputFile output = CreateOutputFile(platform, "NUL", listing);
  EXPECT_FALSE(output.is_new);
  WriteBlock(platform, output.handle, "kept\r\n", 6);
  FinishOutputFile(platform, output, "NUL", listing);
  EXPECT_EQ(platform.Calls(FileOp::kCreate), 0);
  EXPECT_EQ(platform.files.at("NUL"), "kept\r\n");
}

// A new file takes the output and is put at the name only at the end; a
// fatal stop before that removes it and leaves the old output as it was.
TEST(OutputFile, ANewFileIsPutWholeOrRemoved) {
  for (const bool fails : {false, true}) {
    FakePlatform platform;
    platform.files["IN.LST"] = "";
    platform.files["OUT.FIX"] = "old\r\n";
    SetFatal(true);
    const FileHandle listing = platform.OpenListing("IN.LST");
    const OutputFile output = CreateOutputFile(platform, "OUT.FIX", listing);
    EXPECT_TRUE(output.is_new);
    if (fails) platform.FailAt(FileOp::kWrite, 1);
    try {
      WriteBlock(platform, output.handle, "new\r\n", 5);
      FinishOutputFile(platform, output, "OUT.FIX", listing);
      EXPECT_FALSE(fails) << "a failed write did not stop the run";
    } catch (const ProcessEnded& end) {
      EXPECT_EQ(end.status, kExitIoFailure);
    }
    EXPECT_EQ(platform.files.at("OUT.FIX"), fails ? "old\r\n" : "new\r\n");
    EXPECT_EQ(platform.files.count(kFakeNewFile), 0U) << "the new file was left";
    MarkNewFileMade(false);
  }
}

}  // namespace
}  // namespace sornel
