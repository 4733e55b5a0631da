// Holding a run of the tool still at one system call (ptrace), so that a
// test can act in exactly that moment: kill it, signal it, change a name,
// or make the call fail.
#ifndef SORNEL_TESTS_E2E_TRACING_H_
#define SORNEL_TESTS_E2E_TRACING_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace sornel::e2e {

// The status of a child that could not make itself traced.
constexpr int kCannotTrace = 125;

// How a hold ended.
enum class Hold { kHeld, kEnded, kCannotTrace };

// A system call, and which of its arguments (from 0) names its file: a path,
// or a descriptor, whose file's path is then the one /proc shows.
struct Call {
  long number;
  int argument;
  bool descriptor;
};

// The calls that put a new file at a name, by the name they make.
extern const std::vector<Call> kLinkCalls;
extern const std::vector<Call> kRenameCalls;
// The calls that open a file by name, that look a name up, that close.
extern const std::vector<Call> kOpenCalls;
extern const std::vector<Call> kLookUpCalls;
extern const std::vector<Call> kCloseCalls;

// Lets a tool started with `traced` run until it enters (or, at_exit,
// leaves) the nth of the calls, and holds it there, stopped, until Release:
// a moment held still without a sleep.
Hold HoldAtSystemCall(pid_t tool, const std::vector<Call>& calls, int nth, bool at_exit);

// The same at the first of the calls whose file's path `matches`; the path
// into *path.
Hold HoldAtCallOn(pid_t tool, const std::vector<Call>& calls,
                  const std::function<bool(const std::string&)>& matches, bool at_exit,
                  std::string* path = nullptr);

// Takes a running process that is not this one's child (Wine's server,
// which makes and opens the files a Windows run asks for) to be held as a
// traced tool is: it stops until HoldServerAtCallOn lets it go on. False
// where it cannot be traced.
bool Seize(pid_t process);

// HoldAtCallOn for a seized server and a run it serves: where the run ends
// before the call, the server is let go, and the hold ends kEnded.
Hold HoldServerAtCallOn(pid_t server, pid_t run, const std::vector<Call>& calls,
                        const std::function<bool(const std::string&)>& matches, bool at_exit,
                        std::string* path = nullptr);

// Makes the call a tool is held at the exit of return the error instead.
void FailHeldCall(pid_t tool, int error);

// Lets a held tool go on.
void Release(pid_t tool);

// Skips the test under Wine, whose system calls are not the tool's own.
#define SKIP_UNLESS_TRACEABLE() \
  if (TestingWindowsBuild()) GTEST_SKIP() << "the system calls traced are Linux's"

// Asserts that a hold took, from the test itself (as GTEST_SKIP must):
// skips the test where this system lets no process be traced, and fails it
// where the run ended before the call. A message may follow, as with
// ASSERT_EQ.
#define ASSERT_HELD(hold)                                                                   \
  if (const ::sornel::e2e::Hold held = (hold); held == ::sornel::e2e::Hold::kCannotTrace) { \
    GTEST_SKIP() << "this system lets no process be traced";                                \
  } else                                                                                    \
    ASSERT_EQ(held, ::sornel::e2e::Hold::kHeld)

}  // namespace sornel::e2e

#endif  // SORNEL_TESTS_E2E_TRACING_H_
