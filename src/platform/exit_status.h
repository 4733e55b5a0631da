// How a run ends, as the exit status a script reads: one table for the run,
// the failure report, the platform and the tests.
#ifndef SORNEL_PLATFORM_EXIT_STATUS_H_
#define SORNEL_PLATFORM_EXIT_STATUS_H_

namespace sornel {

enum ExitStatus : int {
  kExitCleaned = 0,
  kExitNoListingNamed = 1,
  kExitListingNotFound = 2,
  // Every file failure; the failure report's one code, too.
  kExitIoFailure = 3,
  kExitWouldOverwrite = 4,
  kExitNoLineEnds = 5,
};

}  // namespace sornel

#endif  // SORNEL_PLATFORM_EXIT_STATUS_H_
