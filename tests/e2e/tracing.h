// Holding a run of the tool still at one system call (ptrace), so that a
// test can act in exactly that moment: kill it, signal it, change a name.
#ifndef SORNEL_TESTS_E2E_TRACING_H_
#define SORNEL_TESTS_E2E_TRACING_H_

#include <sys/types.h>

#include <vector>

namespace sornel::e2e {

// The status of a child that could not make itself traced.
constexpr int kCannotTrace = 125;

// How HoldAtSystemCall ended.
enum class Hold { kHeld, kEnded, kCannotTrace };

// Lets a tool started with `traced` run until it enters (or, at_exit,
// leaves) the nth call of any of the system calls, and holds it there,
// stopped, until Release: a moment held still without a sleep.
Hold HoldAtSystemCall(pid_t tool, const std::vector<long>& numbers, int nth, bool at_exit);

// Lets a held tool go on.
void Release(pid_t tool);

// The calls that put a new file at a name.
extern const std::vector<long> kLinkCalls;
extern const std::vector<long> kRenameCalls;
// The calls that open a file by name.
extern const std::vector<long> kOpenCalls;
// The calls that close a file.
extern const std::vector<long> kCloseCalls;

}  // namespace sornel::e2e

#endif  // SORNEL_TESTS_E2E_TRACING_H_
