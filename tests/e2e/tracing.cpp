#include "e2e/tracing.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <algorithm>

namespace sornel::e2e {

const std::vector<long> kLinkCalls = {SYS_linkat, SYS_link};
const std::vector<long> kRenameCalls = {SYS_renameat, SYS_renameat2, SYS_rename};
const std::vector<long> kOpenCalls = {SYS_openat, SYS_open};
const std::vector<long> kCloseCalls = {SYS_close};

Hold HoldAtSystemCall(pid_t tool, const std::vector<long>& numbers, int nth, bool at_exit) {
  int status = 0;
  if (waitpid(tool, &status, 0) != tool) return Hold::kEnded;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) return Hold::kCannotTrace;
  if (!WIFSTOPPED(status)) return Hold::kEnded;
#if defined(__x86_64__)
  ptrace(PTRACE_SETOPTIONS, tool, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  bool entering = true;
  int seen = 0;
  int pass_on = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, tool, nullptr, pass_on) != 0) return Hold::kEnded;
    pass_on = 0;
    if (waitpid(tool, &status, 0) != tool || !WIFSTOPPED(status)) return Hold::kEnded;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      struct user_regs_struct registers = {};
      ptrace(PTRACE_GETREGS, tool, nullptr, &registers);
      const long number = static_cast<long>(registers.orig_rax);
      if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) {
        if (entering) ++seen;
        if (seen == nth && entering != at_exit) return Hold::kHeld;
      }
      entering = !entering;
    } else if ((status >> 16) == 0) {
      pass_on = WSTOPSIG(status);  // a signal of its own: delivered
    }
  }
#else
  (void)numbers, (void)nth, (void)at_exit;
  kill(tool, SIGKILL);
  return Hold::kCannotTrace;
#endif
}

void Release(pid_t tool) { ptrace(PTRACE_DETACH, tool, nullptr, nullptr); }

}  // namespace sornel::e2e
