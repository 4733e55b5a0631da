// A run ended by a signal or a kill: it ends by that signal, and leaves no
// cut-short .FIX and, but for a kill in one instant, no file of its own.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "e2e/end_to_end.h"
#include "e2e/tracing.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;

class Signals : public EndToEnd {};

// Whether the signal's default action ends a process.
bool EndsAProcess(int signal_number) {
  for (int other : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH}) {
    if (signal_number == other) return false;
  }
  return true;
}

// Every signal whose default ends a process, but PIPE and XFSZ, which the
// run ignores: 1 to 31, and the real-time ones the C library leaves to
// programs.
// Under the sanitizers, the crash signals are theirs: they report and end
// the run their own way.
std::vector<int> EndingSignals() {
  std::vector<int> signals;
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (signal_number > 31 && signal_number < SIGRTMIN) continue;
    if (signal_number == SIGPIPE || signal_number == SIGXFSZ) continue;
#if defined(SORNEL_SANITIZED)
    if (signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
        signal_number == SIGILL) {
      continue;
    }
#endif
    if (EndsAProcess(signal_number)) signals.push_back(signal_number);
  }
  return signals;
}

// The held and ignored sets in the lines of /proc/PID/status given, less
// the numbers that the C library keeps for itself (a test runner may
// ignore those, and no program can set them back).
std::string SignalSets(const std::string& status) {
  std::istringstream lines(status);
  std::ostringstream sets;
  const unsigned long long kept = (1ULL << (SIGRTMIN - 1)) - (1ULL << 31);
  for (std::string name, hex; lines >> name >> hex;) {
    sets << name << " " << std::hex << (std::stoull(hex, nullptr, 16) & ~kept) << " ";
  }
  return sets.str();
}

// A run starts with no signal ignored or held back but those a test asks
// for, however the tests themselves were started (nohup ignores HUP, a
// script's cmd & ignores INT): else a signal sent to a run would not end it.
TEST_F(Signals, ARunStartsWithNoSignalIgnoredButThoseAsked) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction hup_before;
  struct sigaction int_before;
  sigaction(SIGHUP, &ignore, &hup_before);
  sigaction(SIGINT, &ignore, &int_before);
  sigset_t usr1;
  sigset_t mask_before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &mask_before);
  RunOptions options = Wrapped({"sh", "-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status"});
  const Result plain = Run({}, options);
  options.ignored = {SIGTERM};
  const Result asked = Run({}, options);
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(SIGINT, &int_before, nullptr);
  sigaction(SIGHUP, &hup_before, nullptr);
  EXPECT_EQ(SignalSets(plain.out), "SigBlk: 0 SigIgn: 0 ");
  EXPECT_EQ(SignalSets(asked.out), "SigBlk: 0 SigIgn: 4000 ") << "TERM, 15, alone";
}

// Stopped by any signal that ends a process while it reads, the run
// removes its new file and ends by that signal: the folder holds what it
// held before, in a subfolder too. The listing is a pipe, so the run is
// surely part way when the signal comes. A kill cannot be caught: where
// the new file has a name from the start, it may stay, and the next run
// does not trip over it.
TEST_F(Signals, ASignalLeavesTheFolderAsItWas) {
  const std::string lines = Lines(6000);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  // Wine takes SIGINT for Ctrl-C; a Windows program has no other signals.
  const std::vector<int> signals =
      TestingWindowsBuild() ? std::vector<int>{SIGINT, SIGTERM, SIGHUP} : EndingSignals();
#if defined(SORNEL_SANITIZED)
  SkipRow("SEGV, BUS, FPE and ILL: in this build the sanitizers take them, to report a crash");
#endif
  for (const std::string word : {"PROG", "sub/PROG"}) {
    ASSERT_EQ(mkfifo(Path(word + ".LST").c_str(), 0644), 0);
    WriteFile(Path(word + ".FIX"), "an older result\r\n");
    const std::string folder = Path(word == "PROG" ? "" : "sub");
    const std::string before = Entries(folder);
    for (int signal_number : signals) {
      const Result result = RunOnPipe(word, lines, {}, [&](pid_t tool) {
        kill(tool, signal_number);
        // Ended before the rest of the listing comes (Wine takes its time).
        siginfo_t ended;
        waitid(P_PID, static_cast<id_t>(tool), &ended, WEXITED | WNOWAIT);
      });
      // Wine deletes the new file once its server has seen the run end.
      WaitForWineToSettle();
      if (TestingWindowsBuild()) {
        EXPECT_TRUE(result.signal != 0 || result.status != 0)
            << signal_number << ": a script would take it for success";
      } else {
        EXPECT_TRUE(KilledBy(result, signal_number)) << word;
      }
      EXPECT_EQ(result.out, expected::kBanner) << word << ", signal " << signal_number;
      if (signal_number == SIGKILL && kNamedNewFile) {
        const std::vector<std::string> left = LeftOver(folder);
        EXPECT_LE(left.size(), 1U);
        for (const std::string& name : left) unlink((folder + "/" + name).c_str());
      }
      EXPECT_EQ(Entries(folder), before) << word << ", signal " << signal_number;
      EXPECT_EQ(ReadFile(Path(word + ".FIX")), "an older result\r\n") << word;
    }
  }
}

// A signal the caller set to be ignored (nohup, a shell's background job)
// stays ignored, and so do PIPE and XFSZ, which the run ignores itself: the
// run goes on to its end.
TEST_F(Signals, ThoseIgnoredStayIgnored) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows program inherits no ignored signals";
  const std::string lines = Lines(6000);
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  const struct {
    int signal_number;
    bool by_the_caller;
  } cases[] = {
      {SIGHUP, true},  {SIGINT, true},   {SIGTERM, true},
      {SIGUSR1, true}, {SIGPIPE, false}, {SIGXFSZ, false},
  };
  for (const auto& c : cases) {
    RunOptions options;
    if (c.by_the_caller) options.ignored = {c.signal_number};
    const Result result =
        RunOnPipe("PROG", lines, options, [&](pid_t tool) { kill(tool, c.signal_number); });
    EXPECT_TRUE(Ended(result, kCleaned)) << c.signal_number;
    EXPECT_TRUE(ReadFile(Path("PROG.FIX")) == lines) << c.signal_number;
  }
}

// A signal that comes while the new file is being given a name is held
// until the name and the run's record of it agree, and then removes it: the
// folder is as it was, the old .FIX as it was or the new one whole.
TEST_F(Signals, ASignalWhileTheNewFileIsNamedLeavesNoFileBehind) {
  SKIP_UNLESS_TRACEABLE();
  WriteListing("DEMO.LST");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    WriteFile(Path("DEMO.FIX"), "an older result\r\n");
    const std::string before = Entries();
    const pid_t tool = StartTraced({"DEMO"});
    // Unnamed, the new file is first linked at DEMO.FIX, refused, then at a
    // name of its own; named from the start, it is renamed once.
    ASSERT_HELD(kNamedNewFile ? HoldAtSystemCall(tool, kRenameCalls, 1, false)
                              : HoldAtSystemCall(tool, kLinkCalls, 2, false))
        << signal_number;
    kill(tool, signal_number);
    Release(tool);
    EXPECT_TRUE(KilledBy(Wait(tool), signal_number));
    EXPECT_EQ(Entries(), before) << signal_number;
    const std::string output = ReadFile(Path("DEMO.FIX"));
    EXPECT_TRUE(output == "an older result\r\n" || output == Cleaned()) << signal_number;
  }
}

// Killed at any moment, a run leaves no cut-short .FIX, and a file of
// another name only in the instant between naming its new file and the
// rename that replaces an old .FIX (at any moment, where the new file has
// a name from the start). A first run has no such instant: its new file
// is linked at the .FIX name itself. What a kill leaves does not stop the
// next run.
TEST_F(Signals, AKillLeavesNoPartialFile) {
  SKIP_UNLESS_TRACEABLE();
  WriteListing("DEMO.LST");
  const struct {
    const char* name;
    bool old_output;
    const std::vector<Call>& calls;
    int nth;
    bool at_exit;
    bool may_leave_new_file;
    bool leaves_output;
  } cases[] = {
      {"first run, at the link", false, kLinkCalls, 1, false, false, false},
      {"first run, past the link", false, kLinkCalls, 1, true, false, true},
      {"first run, at the rename", false, kRenameCalls, 1, false, true, false},
      {"rerun, at the link", true, kLinkCalls, 2, false, false, false},
      {"rerun, at the rename", true, kRenameCalls, 1, false, true, false},
  };
  for (const auto& c : cases) {
    // Where the new file is named from the start, nothing is linked.
    if (kNamedNewFile && &c.calls == &kLinkCalls) continue;
    if (!kNamedNewFile && !c.old_output && &c.calls == &kRenameCalls) continue;
    unlink(Path("DEMO.FIX").c_str());
    if (c.old_output) WriteFile(Path("DEMO.FIX"), "an older result\r\n");
    const std::string before = Entries();
    const pid_t tool = StartTraced({"DEMO"});
    ASSERT_HELD(HoldAtSystemCall(tool, c.calls, c.nth, c.at_exit)) << c.name;
    kill(tool, SIGKILL);
    EXPECT_TRUE(KilledBy(Wait(tool), SIGKILL)) << c.name;
    const std::vector<std::string> left = LeftOver();
    EXPECT_LE(left.size(), c.may_leave_new_file ? 1U : 0U) << c.name;
    for (const std::string& name : left) {
      EXPECT_EQ(ReadFile(Path(name)), Cleaned()) << c.name << ": whole, if left";
      EXPECT_TRUE(Ended(Run({"DEMO"}), kCleaned)) << c.name << ": the next run";
      EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << c.name << ": the next run";
      unlink(Path(name).c_str());
    }
    if (!left.empty()) continue;
    EXPECT_EQ(Entries(), c.leaves_output ? "DEMO.FIX\nDEMO.LST\n" : before) << c.name;
    const std::string output = ReadFile(Path("DEMO.FIX"));
    EXPECT_EQ(output, c.leaves_output ? Cleaned()
                      : c.old_output  ? "an older result\r\n"
                                      : "")
        << c.name;
  }
}

}  // namespace
}  // namespace sornel::e2e
