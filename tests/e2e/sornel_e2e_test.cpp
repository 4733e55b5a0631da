// The built binary, run as a user would run it, each case in a fresh
// temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"

namespace {

using sornel::expected::kBanner;
using sornel::expected::kListingNotFound;
using sornel::expected::kNoLineEnds;
using sornel::expected::kNoListingNamed;
using sornel::expected::kReport;
using sornel::expected::kWouldOverwrite;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The tool under test: the built binary, or the command in
// SORNEL_E2E_COMMAND (words split at spaces), such as Wine and a sornel.exe.
std::vector<std::string> ToolCommand() {
  const char* command = std::getenv("SORNEL_E2E_COMMAND");
  if (command == nullptr || *command == '\0') return {SORNEL_BINARY};
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

bool TestingWindowsBuild() {
  const std::string tool = ToolCommand().back();
  return tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/sornel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    base_ = base;
    dir_ = base_ + "/work";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + base_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the tool in the folder, its output and errors into files beside
  // it; `wrapper` is a command that runs the tool, such as prlimit, and
  // `closed` the standard descriptors it starts without.
  // Under Wine a start now and then fails before the tool runs ("failed to
  // map the shared user data", status 1): no banner was written, so the tool
  // did nothing, and the run is made again.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {},
             const std::vector<int>& closed = {}) const {
    Result result = RunOnce(args, wrapper, closed);
    for (int retry = 0;
         retry < 3 && TestingWindowsBuild() && result.status == 1 && result.out.empty(); ++retry) {
      result = RunOnce(args, wrapper, closed);
    }
    return result;
  }

  Result RunOnce(const std::vector<std::string>& args, const std::vector<std::string>& wrapper,
                 const std::vector<int>& closed) const {
    std::string out = base_ + "/stdout", err = base_ + "/stderr";
    std::vector<std::string> command = wrapper;
    for (const std::string& word : ToolCommand()) command.push_back(word);
    command.insert(command.end(), args.begin(), args.end());
    pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
          chdir(dir_.c_str()) != 0) {
        _exit(127);
      }
      close(out_fd);
      close(err_fd);
      for (int fd : closed) close(fd);
      umask(022);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  std::string Listing() const { return ReadFile(std::string(SORNEL_EXAMPLES) + "/DEMO.LST"); }
  std::string Cleaned() const { return ReadFile(std::string(SORNEL_FIXTURES) + "/DEMO.FIX"); }

  // The names in the folder, sorted, as one string.
  std::string Entries() const {
    std::string command = "ls -A '" + dir_ + "' > '" + base_ + "/ls'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFile(base_ + "/ls");
  }

  std::string base_;
  std::string dir_;
};

TEST_F(EndToEnd, EarlyEndsWriteBannerAndMessageAndCreateNothing) {
  struct {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{}, kNoListingNamed, 1},
      {{"   "}, kNoListingNamed, 1},
      {{"MISSING"}, kListingNotFound, 2},
      {{"FOLDER"}, kListingNotFound, 2},
  };
  ASSERT_EQ(mkdir(Path("FOLDER.LST").c_str(), 0755), 0);
  for (const auto& c : cases) {
    Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, kBanner + c.message);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Entries(), "FOLDER.LST\n");
  }
}

TEST_F(EndToEnd, CleansTheListingBesideIt) {
  struct {
    std::string listing;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"DEMO.LST", {"DEMO"}, "DEMO.FIX"},       {"DEMO.LST", {"DEMO.LST", "ignored"}, "DEMO.FIX"},
      {"demo.lst", {"  demo.lst"}, "demo.FIX"}, {"sub/DEMO.LST", {"sub/DEMO"}, "sub/DEMO.FIX"},
      {"DEMO.LST", {"./DEMO.LST"}, ".FIX"},  // the name stops at its first "."
  };
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  for (const auto& c : cases) {
    WriteFile(Path(c.listing), Listing());
    WriteFile(Path(c.output), "an older, longer result to be truncated\r\n" + Listing());
    Result result = Run(c.args);
    EXPECT_EQ(result.status, 0) << c.args[0];
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(Path(c.output)), Cleaned()) << c.args[0];
    EXPECT_EQ(ReadFile(Path(c.listing)), Listing());
    unlink(Path(c.listing).c_str());
    unlink(Path(c.output).c_str());
  }
}

TEST_F(EndToEnd, CreatesTheOutputWithOrdinaryMode) {
  WriteFile(Path("DEMO.LST"), Listing());
  ASSERT_EQ(Run({"DEMO"}).status, 0);
  struct stat status;
  ASSERT_EQ(stat(Path("DEMO.FIX").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);  // 0666 less the umask 022
}

TEST_F(EndToEnd, RefusesToOverwriteTheListing) {
  const std::string b39(39, 'b');
  struct {
    std::vector<std::string> args;
    std::string listing;
    std::string symlink;
    std::string hard_link;
  } cases[] = {
      {{"DEMO.FIX"}, "DEMO.FIX", "", ""},
      {{b39 + "bbbb"}, b39, "", ""},
      {{"DEMO"}, "DEMO.LST", "DEMO.FIX", ""},
      {{"DEMO"}, "DEMO.LST", "", "DEMO.FIX"},
  };
  for (const auto& c : cases) {
    WriteFile(Path(c.listing), Listing());
    if (!c.symlink.empty()) ASSERT_EQ(symlink(c.listing.c_str(), Path(c.symlink).c_str()), 0);
    if (!c.hard_link.empty())
      ASSERT_EQ(link(Path(c.listing).c_str(), Path(c.hard_link).c_str()), 0);
    Result result = Run(c.args);
    EXPECT_EQ(result.status, 4) << c.args[0];
    EXPECT_EQ(result.out, kBanner + kWouldOverwrite);
    EXPECT_EQ(ReadFile(Path(c.listing)), Listing());
    for (const std::string& name : {c.listing, c.symlink, c.hard_link}) {
      if (!name.empty()) unlink(Path(name).c_str());
    }
  }
}

// An output name that is a link elsewhere is written through, as by any
// tool; a device is written and not cut.
TEST_F(EndToEnd, WritesThroughALinkToAnotherFile) {
  WriteFile(Path("DEMO.LST"), Listing());
  WriteFile(Path("other.txt"), "an older, longer result to be cut\r\n" + Listing());
  for (const std::string& target : {"/dev/null", "other.txt"}) {
    ASSERT_EQ(symlink(target.c_str(), Path("DEMO.FIX").c_str()), 0);
    Result result = Run({"DEMO"});
    EXPECT_EQ(result.status, 0) << target;
    EXPECT_EQ(result.out, kBanner) << target;
    EXPECT_EQ(ReadFile(Path("DEMO.LST")), Listing());
    unlink(Path("DEMO.FIX").c_str());
  }
  EXPECT_EQ(ReadFile(Path("other.txt")), Cleaned());
}

// Someone else in the folder turns the output name into a link to the
// listing and back, again and again, while the tool runs: whenever the
// name changes, no run may cut the listing or say that it cleaned it. On
// Windows the open listing refuses a second handle for writing, so a run
// that meets the link only then ends as a failed create.
TEST_F(EndToEnd, NoRaceOnTheOutputNameHarmsTheListing) {
  const bool refused_create_allowed = TestingWindowsBuild();
  WriteFile(Path("PROG.LST"), Listing());
  pid_t flipper = fork();
  ASSERT_GE(flipper, 0);
  if (flipper == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(1);
    for (long i = 0; i < 50000000; ++i) {
      unlink("PROG.FIX");
      if (symlink("PROG.LST", "PROG.FIX") != 0) continue;
    }
    _exit(0);
  }
  struct StopFlipper {
    pid_t pid;
    ~StopFlipper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } stop_flipper{flipper};
  int statuses[5] = {};
  for (int run = 0; run < 300; ++run) {
    Result result = Run({"PROG"});
    ASSERT_TRUE(result.status == 0 || result.status == 4 ||
                (result.status == 3 && refused_create_allowed))
        << "run " << run << ": status " << result.status;
    ++statuses[result.status];
    ASSERT_EQ(ReadFile(Path("PROG.LST")), Listing()) << "run " << run;
  }
  RecordProperty("cleaned", statuses[0]);
  RecordProperty("refused", statuses[4]);
}

// Started with standard descriptors closed, the tool must not take the
// listing or the output as its standard output: the banner and the report
// never land in the output.
TEST_F(EndToEnd, ClosedStandardDescriptorsNeverCarryTheOutput) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows hands out no descriptor numbers";
  WriteFile(Path("DEMO.LST"), Listing());
  ASSERT_EQ(symlink("/proc/self/mem", Path("MEM.LST").c_str()), 0);
  const std::vector<int> closed_sets[] = {{0}, {1}, {0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    const bool out_open = closed.size() == 1 && closed[0] == 0;
    Result cleaned = Run({"DEMO"}, {}, closed);
    EXPECT_EQ(cleaned.status, 0) << closed.size() << " closed";
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned()) << closed.size() << " closed";
    Result failed = Run({"MEM"}, {}, closed);
    EXPECT_EQ(failed.status, 3) << closed.size() << " closed";
    EXPECT_EQ(ReadFile(Path("MEM.FIX")), "") << closed.size() << " closed";
    if (out_open) {
      EXPECT_EQ(cleaned.out, kBanner);
      EXPECT_EQ(failed.out, kBanner + kReport);
    }
    unlink(Path("DEMO.FIX").c_str());
    unlink(Path("MEM.FIX").c_str());
  }
}

// LF line ends give no line: the empty .FIX stays and the run says why.
TEST_F(EndToEnd, ReportsAListingWithoutCrLineEnds) {
  std::string lf_only;
  for (char byte : Listing())
    if (byte != '\r') lf_only += byte;
  WriteFile(Path("UNIX.LST"), lf_only);
  Result result = Run({"UNIX"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out, kBanner + kNoLineEnds);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(Path("UNIX.FIX")), "");
  EXPECT_EQ(Entries(), "UNIX.FIX\nUNIX.LST\n");
}

// File failures after the listing is open end the run with the report.
TEST_F(EndToEnd, FileFailuresStopWithTheReport) {
  WriteFile(Path("DEMO.LST"), Listing());
  struct {
    const char* name;
    std::string listing_link;
    std::string output_link;
    bool output_folder;
    const char* output_left;
  } cases[] = {
      {"output cannot be created", "", "", true, nullptr},
      {"disk full", "", "/dev/full", false, nullptr},
      {"read refused", "/proc/self/mem", "", false, ""},
  };
  for (const auto& c : cases) {
    std::string word = "DEMO";
    if (!c.listing_link.empty()) {
      word = "MEM";
      ASSERT_EQ(symlink(c.listing_link.c_str(), Path("MEM.LST").c_str()), 0);
    }
    std::string output = Path(word + ".FIX");
    if (c.output_folder) ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
    if (!c.output_link.empty()) ASSERT_EQ(symlink(c.output_link.c_str(), output.c_str()), 0);
    Result result = Run({word});
    EXPECT_EQ(result.status, 3) << c.name;
    EXPECT_EQ(result.out, kBanner + kReport) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    if (c.output_left != nullptr) EXPECT_EQ(ReadFile(output), c.output_left) << c.name;
    EXPECT_EQ(ReadFile(Path("DEMO.LST")), Listing());
    std::string command = "rm -rf '" + output + "' '" + Path("MEM.LST") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
}

// A size limit reached part way, as a disk that fills: what was written
// before stays, in whole blocks.
TEST_F(EndToEnd, OutputKeepsWhatWasWrittenBeforeTheDiskFilled) {
  if (std::system("command -v prlimit > /dev/null") != 0) GTEST_SKIP() << "no prlimit";
  if (TestingWindowsBuild())
    GTEST_SKIP() << "Windows has no limit on the size of a process's files";
  std::string listing;
  for (int i = 0; i < 200; ++i) listing += "0000   3007           00012         movlw   7\r\n";
  WriteFile(Path("BIG.LST"), listing);
  Result result = Run({"BIG"}, {"prlimit", "--fsize=4096"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, kBanner + kReport);
  EXPECT_EQ(ReadFile(Path("BIG.FIX")), listing.substr(0, 4096));
}

// Windows names ignore case: prog.FIX is the listing prog.fix itself there.
TEST_F(EndToEnd, RefusesAnOutputThatDiffersOnlyInCaseOnWindows) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "names here are not blind to case";
  WriteFile(Path("prog.fix"), Listing());
  Result result = Run({"prog.fix"});
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, kBanner + kWouldOverwrite);
  EXPECT_EQ(ReadFile(Path("prog.fix")), Listing());
}

}  // namespace
