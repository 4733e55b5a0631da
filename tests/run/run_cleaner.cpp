#include "run/run_cleaner.h"

#include "failure/failure_report.h"
#include "run/program_run.h"

namespace sornel {

int RunCleaner(FakePlatform& platform, const char* command_tail) {
  // A process starts with no failure pending; an earlier fatal stop in this
  // test process left its code behind.
  TakeFailureCode();
  try {
    RunListingCleaner(platform, command_tail);
  } catch (const ProcessEnded& end) {
    return end.status;
  }
}

}  // namespace sornel
