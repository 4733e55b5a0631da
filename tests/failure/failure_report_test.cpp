/*
 * Checks both ends of a failure: with the fatal switch on, raising one writes the report and
 * throws ProcessEnded; with it off, the code waits until taken. The switch and the waiting code
 * live outside the FakePlatform, so each test sets the switch itself and turns it back on after
 * its quiet part.
 */
#include "failure/failure_report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"

namespace sornel {
namespace {

TEST(FailureReport, FatalStopWritesTheReportAndEndsWithTheCode) {
  struct {
    unsigned code;
    const char* report;
  } cases[] = {
      {kExitIoFailure, "\a\r\nERROR 3: I/O ERROR \r\n"},
      {10, "\a\r\nERROR 10: I/O ERROR \r\n"},
      {255, "\a\r\nERROR 255: I/O ERROR \r\n"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    SetFatal(true);
    try {
      RaiseFailure(platform, c.code);
      ADD_FAILURE() << "a fatal failure returned";
    } catch (const ProcessEnded& end) {
      EXPECT_EQ(end.status, static_cast<int>(c.code));
    }
    EXPECT_EQ(platform.console, c.report);
  }
}

TEST(FailureReport, SwitchOffRecordsTheCodeUntilTaken) {
  FakePlatform platform;
  SetFatal(false);
  RaiseFailure(platform, kExitIoFailure);
  SetFatal(true);
  EXPECT_EQ(platform.console, "");
  EXPECT_EQ(TakeFailureCode(), unsigned{kExitIoFailure});
  // The first take cleared the code; 0 means none is waiting.
  EXPECT_EQ(TakeFailureCode(), 0u);
}

TEST(FailureReport, CaughtOpenGivesNoFileAndAPendingCode) {
  FakePlatform platform;
  SetFatal(false);
  EXPECT_EQ(OpenInputFile(platform, "NONE.LST"), kNoFile);
  SetFatal(true);
  EXPECT_EQ(TakeFailureCode(), unsigned{kExitIoFailure});
  // Even an empty file opens, and leaves no code behind.
  platform.files["HERE.LST"] = "";
  SetFatal(false);
  EXPECT_NE(OpenInputFile(platform, "HERE.LST"), kNoFile);
  SetFatal(true);
  EXPECT_EQ(TakeFailureCode(), 0u);
}

}  // namespace
}  // namespace sornel
