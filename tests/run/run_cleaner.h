// A whole run of the tool on the in-memory stand-in, for the tests and the
// fuzz target that look at a run from outside.
#ifndef SORNEL_TESTS_RUN_RUN_CLEANER_H_
#define SORNEL_TESTS_RUN_RUN_CLEANER_H_

#include "platform/fake_platform.h"

namespace sornel {

// Runs the tool on the stand-in and returns its exit status.
int RunCleaner(FakePlatform& platform, const char* command_tail);

}  // namespace sornel

#endif  // SORNEL_TESTS_RUN_RUN_CLEANER_H_
