#include "e2e/tracing.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "e2e/end_to_end.h"

namespace sornel::e2e {

// linkat takes (old folder, old path, new folder, new path, flags), so the new name is argument 3.
const std::vector<Call> kLinkCalls = {{SYS_linkat, 3, false}, {SYS_link, 1, false}};
const std::vector<Call> kRenameCalls = {
    {SYS_renameat, 3, false}, {SYS_renameat2, 3, false}, {SYS_rename, 1, false}};
const std::vector<Call> kOpenCalls = {{SYS_openat, 1, false}, {SYS_open, 0, false}};
const std::vector<Call> kLookUpCalls = {
    {SYS_newfstatat, 1, false}, {SYS_statx, 1, false}, {SYS_stat, 0, false}, {SYS_lstat, 0, false}};
const std::vector<Call> kCloseCalls = {{SYS_close, 0, true}};

namespace {

#if defined(__x86_64__)
unsigned long long Argument(const struct user_regs_struct& registers, int argument) {
  // The kernel takes the fourth argument in r10, not rcx, which the syscall instruction
  // overwrites. The index must be 0 to 5.
  const unsigned long long arguments[] = {registers.rdi, registers.rsi, registers.rdx,
                                          registers.r10, registers.r8,  registers.r9};
  return arguments[argument];
}

// The path a call's argument names in the tool: the string it points to, or
// the file of the descriptor it is.
std::string PathOf(pid_t tool, const Call& call, const struct user_regs_struct& registers) {
  const unsigned long long value = Argument(registers, call.argument);
  char path[4096] = {};
  if (call.descriptor) {
    const std::string link = "/proc/" + std::to_string(tool) + "/fd/" + std::to_string(value);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
  }
  // The string comes back as the tool passed it, so a relative path stays relative and the call's
  // folder descriptor is not consulted.
  struct iovec local = {path, sizeof path - 1};
  struct iovec remote = {reinterpret_cast<void*>(value), sizeof path - 1};  // NOLINT
  // A read that would cross into an unmapped page stops short: read less.
  for (std::size_t size = sizeof path - 1; size >= 64; size /= 2) {
    // Sizes tried are 4095, 2047, 1023 and so on down to 127; if all fail, the path is empty.
    local.iov_len = remote.iov_len = size;
    if (process_vm_readv(tool, &local, 1, &remote, 1, 0) > 0) break;
  }
  return std::string(path);
}
#endif

// Waits for the traced process's next stop into *status; false where it
// ended, or gave_up() said to wait no more. A busy process stops again in
// a moment, so the wait yields before it sleeps.
bool AwaitStop(pid_t tool, int* status, const std::function<bool()>& gave_up) {
  if (!gave_up) return waitpid(tool, status, 0) == tool;
  for (int looked = 0;; ++looked) {
    const pid_t got = waitpid(tool, status, WNOHANG);
    if (got != 0) return got == tool;
    if (looked % 64 == 0 && gave_up()) return false;
    if (looked < 4096) {
      sched_yield();
    } else {
      usleep(1000);
    }
  }
}

// Lets the traced tool run, a call at a time, until stop(call, registers,
// entering) says to hold it there. A seized process whose wait gave_up()
// ends is let go.
template <typename Stop>
Hold HoldWhen(pid_t tool, const std::vector<Call>& calls, Stop stop,
              const std::function<bool()>& gave_up = nullptr) {
  int status = 0;
  if (waitpid(tool, &status, 0) != tool) return Hold::kEnded;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) return Hold::kCannotTrace;
  if (!WIFSTOPPED(status)) return Hold::kEnded;
#if defined(__x86_64__)
  // A process that was seized keeps its options: it outlives this one.
  if ((status >> 16) != PTRACE_EVENT_STOP) {
    ptrace(PTRACE_SETOPTIONS, tool, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  }
  int pass_on = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, tool, nullptr, pass_on) != 0) return Hold::kEnded;
    pass_on = 0;
    if (!AwaitStop(tool, &status, gave_up)) {
      if (gave_up && ptrace(PTRACE_INTERRUPT, tool, nullptr, nullptr) == 0 &&
          waitpid(tool, &status, 0) == tool) {
        Release(tool);
      }
      return Hold::kEnded;
    }
    if (!WIFSTOPPED(status)) return Hold::kEnded;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      struct user_regs_struct registers = {};
      ptrace(PTRACE_GETREGS, tool, nullptr, &registers);
      // At a call's entry the kernel has put -ENOSYS where its result goes;
      // a seized process may first stop at the exit of a call it was in.
      const bool entering = registers.rax == static_cast<unsigned long long>(-ENOSYS);
      const auto number = static_cast<long>(registers.orig_rax);
      const auto call = std::find_if(calls.begin(), calls.end(),
                                     [number](const Call& c) { return c.number == number; });
      if (call != calls.end() && stop(*call, registers, entering)) return Hold::kHeld;
    } else if ((status >> 16) == 0) {
      pass_on = WSTOPSIG(status);  // a signal of its own: delivered
    }
  }
#else
  (void)calls, (void)stop;
  kill(tool, SIGKILL);
  return Hold::kCannotTrace;
#endif
}

}  // namespace

Hold HoldAtSystemCall(pid_t tool, const std::vector<Call>& calls, int nth, bool at_exit) {
  int seen = 0;
  return HoldWhen(tool, calls, [&](const Call&, const struct user_regs_struct&, bool entering) {
    // With nth 2 and at_exit, the second entry makes seen 2 but holds only at its exit, where seen
    // is still 2.
    if (entering) ++seen;
    return seen == nth && entering != at_exit;
  });
}

namespace {

Hold HoldWhereMatched(pid_t tool, const std::vector<Call>& calls,
                      const std::function<bool(const std::string&)>& matches, bool at_exit,
                      std::string* path, const std::function<bool()>& gave_up) {
  bool matched = false;
  return HoldWhen(
      tool, calls,
      [&](const Call& call, const struct user_regs_struct& registers, bool entering) {
#if defined(__x86_64__)
        // Judged at the entry, where a descriptor is still open.
        if (entering) {
          const std::string named = PathOf(tool, call, registers);
          matched = matches(named);
          if (matched && path != nullptr) *path = named;
        }
#else
        (void)call, (void)registers;
#endif
        return matched && entering != at_exit;
      },
      gave_up);
}

}  // namespace

Hold HoldAtCallOn(pid_t tool, const std::vector<Call>& calls,
                  const std::function<bool(const std::string&)>& matches, bool at_exit,
                  std::string* path) {
  return HoldWhereMatched(tool, calls, matches, at_exit, path, nullptr);
}

Hold HoldServerAtCallOn(pid_t server, pid_t run, const std::vector<Call>& calls,
                        const std::function<bool(const std::string&)>& matches, bool at_exit,
                        std::string* path) {
  return HoldWhereMatched(server, calls, matches, at_exit, path, [run] { return HasEnded(run); });
}

bool Seize(pid_t process) {
  return ptrace(PTRACE_SEIZE, process, nullptr, PTRACE_O_TRACESYSGOOD) == 0 &&
         ptrace(PTRACE_INTERRUPT, process, nullptr, nullptr) == 0;
}

void FailHeldCall(pid_t tool, int error) {
#if defined(__x86_64__)
  struct user_regs_struct registers = {};
  ptrace(PTRACE_GETREGS, tool, nullptr, &registers);
  // The kernel reports failure as a negated error number: 28 becomes -28. The call's work is
  // already done; only its reported result changes.
  registers.rax = static_cast<unsigned long long>(-static_cast<long long>(error));
  ptrace(PTRACE_SETREGS, tool, nullptr, &registers);
#else
  (void)tool, (void)error;
#endif
}

void Release(pid_t tool) { ptrace(PTRACE_DETACH, tool, nullptr, nullptr); }

}  // namespace sornel::e2e
