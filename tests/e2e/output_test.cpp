// What a finished run leaves at the .FIX name: the cleaned listing, with
// the permissions the old .FIX had or those of any new file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/end_to_end.h"

namespace sornel::e2e {
namespace {

using expected::kCleaned;
using expected::kFileFailure;
using expected::kNoCrLineEnds;

class Output : public EndToEnd {
 protected:
  // Runs a shell command in the test's folder; true when it succeeds.
  bool Shell(const std::string& command) const {
    return std::system(("cd " + ShellWord(dir_) + " && " + command + " 2> /dev/null").c_str()) == 0;
  }

  // The file's ACL, entry by entry, as getfacl gives it.
  std::string AclOf(const std::string& name) const {
    EXPECT_TRUE(
        Shell("getfacl --omit-header " + ShellWord(name) + " > " + ShellWord(base_ + "/acl")))
        << name;
    return ReadFile(base_ + "/acl");
  }
};

// A first .FIX gets the mode of any new file; one that replaces an old .FIX
// keeps what the user set on it, as sed -i does: its permissions, less the
// set-id bits, and, run by root, its owner and group. A symbolic link at the
// name is replaced by a file with the mode of any new file: not its
// target's mode and owner, nor the link's own.
TEST_F(Output, KeepsTheOldOnesModeAndOwner) {
  WriteListing("DEMO.LST");
  const bool as_root = geteuid() == 0;
  const struct {
    mode_t umask;
    int old_mode;  // -1: no old .FIX
    bool other_owner;
    bool through_a_link;  // the old file is a link's target
    mode_t mode;
  } cases[] = {
      {000, -1, false, false, 0666},    {002, -1, false, false, 0664},
      {022, -1, false, false, 0644},    {022, 0600, false, false, 0600},
      {000, 0640, false, false, 0640},  {077, 0444, false, false, 0444},
      {022, 06755, false, false, 0755}, {022, 0640, true, false, 0640},
      {022, 0600, false, true, 0644},   {022, 0600, true, true, 0644},
  };
  for (const auto& c : cases) {
    // Wine's server creates files with its own umask, set when it started,
    // and Windows keeps no mode.
    if (TestingWindowsBuild() && (c.umask != 022 || c.old_mode != -1)) continue;
    if (c.other_owner && !as_root) {
      SkipRow("giving the old .FIX another owner needs root");
      continue;
    }
    unlink(Path("DEMO.FIX").c_str());
    const std::string old = c.through_a_link ? "target" : "DEMO.FIX";
    if (c.old_mode >= 0) {
      WriteFile(Path(old), "older\r\n");
      ASSERT_EQ(chmod(Path(old).c_str(), static_cast<mode_t>(c.old_mode)), 0);
      if (c.other_owner) ASSERT_EQ(chown(Path(old).c_str(), 12345, 23456), 0);
    }
    if (c.through_a_link) ASSERT_EQ(symlink("target", Path("DEMO.FIX").c_str()), 0);
    RunOptions options;
    options.umask = c.umask;
    ASSERT_TRUE(Ended(Run({"DEMO"}, options), kCleaned));
    struct stat status;
    ASSERT_EQ(lstat(Path("DEMO.FIX").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, c.mode) << "umask " << c.umask << ", old " << c.old_mode;
    const bool kept_owner = c.other_owner && !c.through_a_link;
    if (as_root) EXPECT_EQ(status.st_uid, kept_owner ? 12345u : 0u) << "old " << c.old_mode;
    if (as_root) EXPECT_EQ(status.st_gid, kept_owner ? 23456u : 0u) << "old " << c.old_mode;
    EXPECT_EQ(ReadFile(Path("DEMO.FIX")), Cleaned());
    if (c.through_a_link) EXPECT_EQ(ReadFile(Path("target")), "older\r\n");
  }
}

// What the new .FIX keeps of an ACL, as sed -i keeps it: an old .FIX's ACL
// entry by entry (its mask never turns into the group's rights), and no ACL
// where the old one had none, though the folder's default ACL would give
// one; a first .FIX gets what any new file gets there.
TEST_F(Output, KeepsTheOldOnesAcl) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows keeps no POSIX ACL";
  if (!Shell("command -v setfacl > /dev/null && command -v getfacl > /dev/null")) {
    GTEST_SKIP() << "setfacl and getfacl are not installed (Debian: acl)";
  }
  const struct {
    const char* name;
    const char* folder_default;  // the folder's default ACL, or none
    const char* old_acl;         // the old .FIX's ACL; null: no old .FIX
  } cases[] = {
      {"an old .FIX with an ACL", nullptr, "u::rw-,u:nobody:rw-,g::---,m::rw-,o::---"},
      {"an old .FIX without one", "d:u:nobody:rwx", ""},
      {"a first .FIX", "d:u:nobody:rwx,d:g::r--", nullptr},
  };
  int row = 0;
  for (const auto& c : cases) {
    const std::string folder = "row" + std::to_string(++row);
    ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
    if (c.folder_default != nullptr &&
        !Shell("setfacl -m " + std::string(c.folder_default) + " " + folder)) {
      GTEST_SKIP() << "this file system keeps no ACL";
    }
    WriteListing(folder + "/PROG.LST");
    const std::string output = folder + "/PROG.FIX";
    std::string wanted_from = output;
    if (c.old_acl == nullptr) {
      wanted_from = folder + "/new";  // what any new file gets in the folder
      ASSERT_TRUE(Shell("touch " + wanted_from)) << c.name;
    } else {
      WriteFile(Path(output), "older\r\n");
      ASSERT_EQ(chmod(Path(output).c_str(), 0640), 0);
      // An empty one: none, not even the one the folder's default gave it.
      const std::string set = *c.old_acl == '\0' ? "-b" : "--set " + std::string(c.old_acl);
      if (!Shell("setfacl " + set + " " + output)) GTEST_SKIP() << "this file system keeps no ACL";
    }
    const std::string wanted = AclOf(wanted_from);
    EXPECT_TRUE(Ended(Run({folder + "/PROG"}), kCleaned)) << c.name;
    EXPECT_EQ(AclOf(output), wanted) << c.name;
    EXPECT_EQ(ReadFile(Path(output)), Cleaned()) << c.name;
  }
}

// Another user's .FIX, in a group the runner is in but not its own: the
// owner cannot be given, the group is. Where neither can, the group's
// rights are none wider than others' had, and an ACL, whose entry for the
// owning group would pass to another group, is not copied: the run fails.
TEST_F(Output, KeepsTheGroupWhereTheOwnerCannotBeGiven) {
  constexpr gid_t kUsers = 100;
  constexpr gid_t kTeam = 4242;
  const std::string old_output = "another's older result\r\n";
  const struct {
    const char* name;
    std::vector<gid_t> groups;  // the runner's, its own first
    mode_t old_mode;
    const char* old_acl;  // set on the old .FIX, when not null
    Outcome outcome;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {"a member of the group", {kUsers, kTeam}, 0660, nullptr, kCleaned, kTeam, 0660},
      {"not a member", {kUsers}, 0664, nullptr, kCleaned, kUsers, 0644},
      {"not a member, an ACL",
       {kUsers},
       0664,
       "u::rw-,u:12345:rw-,g::rw-,m::rw-,o::r--",
       kFileFailure,
       kTeam,
       0664},
  };
  for (const auto& c : cases) {
    RunOptions options;
    std::string why;
    if (!AsUser(kNobody, c.groups, &options, &why)) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    unlink(Path("PROG.FIX").c_str());
    WriteListing("PROG.LST", old_output);
    ASSERT_EQ(chown(Path("PROG.FIX").c_str(), 12345, kTeam), 0);
    ASSERT_EQ(chmod(Path("PROG.FIX").c_str(), c.old_mode), 0);
    if (c.old_acl != nullptr && !Shell("setfacl --set " + std::string(c.old_acl) + " PROG.FIX")) {
      SkipRow(std::string(c.name) +
              ": setfacl is not installed (Debian: acl), or the file "
              "system keeps no ACL");
      continue;
    }
    EXPECT_TRUE(Ended(Run({"PROG"}, options), c.outcome)) << c.name;
    struct stat status;
    ASSERT_EQ(stat(Path("PROG.FIX").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, c.group) << c.name;
    EXPECT_EQ(status.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(ReadFile(Path("PROG.FIX")), c.outcome.status == kExitCleaned ? Cleaned() : old_output)
        << c.name;
    EXPECT_TRUE(LeftOver().empty()) << c.name;
  }
}

// The mode of the file the tool writes into, seen while it runs: the file
// one of its descriptors is open on in the test's folder, not the listing.
mode_t NewFileMode(pid_t tool, const std::string& folder, const std::string& listing) {
  const std::string descriptors = "/proc/" + std::to_string(tool) + "/fd";
  DIR* entries = opendir(descriptors.c_str());
  if (entries == nullptr) return 0;
  mode_t mode = 0;
  while (const struct dirent* entry = readdir(entries)) {
    const std::string fd = descriptors + "/" + entry->d_name;
    char target[4096] = {};
    struct stat status;
    if (readlink(fd.c_str(), target, sizeof target - 1) <= 0 || stat(fd.c_str(), &status) != 0) {
      continue;
    }
    const std::string path = target;
    if (path.compare(0, folder.size() + 1, folder + "/") == 0 && path != listing) {
      mode = status.st_mode & 07777;
    }
  }
  closedir(entries);
  return mode;
}

// No one reads the new file who could not read the .FIX: while an old
// .FIX stands, the file being written is the runner's alone, and takes the
// old one's permissions only when whole; a first run's has those any new
// file gets, as the .FIX will.
TEST_F(Output, NoOneReadsTheNewFileWhoCouldNotReadTheOld) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows keeps no mode";
  ASSERT_EQ(mkfifo(Path("PROG.LST").c_str(), 0644), 0);
  const struct {
    int old_mode;  // -1: no old .FIX
    mode_t umask;
    mode_t while_written;
    mode_t at_the_end;
  } cases[] = {
      {0600, 022, 0600, 0600},
      {0644, 022, 0600, 0644},
      {-1, 022, 0644, 0644},
      {-1, 077, 0600, 0600},
  };
  for (const auto& c : cases) {
    unlink(Path("PROG.FIX").c_str());
    if (c.old_mode >= 0) {
      WriteFile(Path("PROG.FIX"), "older\r\n");
      ASSERT_EQ(chmod(Path("PROG.FIX").c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    RunOptions options;
    options.umask = c.umask;
    mode_t seen = 0;
    const Result result = RunOnPipe("PROG", Lines(6000), options, [&](pid_t tool) {
      seen = NewFileMode(tool, dir_, Path("PROG.LST"));
    });
    EXPECT_TRUE(Ended(result, kCleaned));
    EXPECT_EQ(seen, c.while_written) << "old " << c.old_mode << ", umask " << c.umask;
    struct stat status;
    ASSERT_EQ(stat(Path("PROG.FIX").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.at_the_end) << "old " << c.old_mode;
  }
}

// LF line ends give no line: the empty .FIX stays and the run says why.
TEST_F(Output, AListingWithoutCrLineEndsIsReported) {
  std::string lf_only;
  for (char byte : Listing())
    if (byte != '\r') lf_only += byte;
  WriteFile(Path("UNIX.LST"), lf_only);
  EXPECT_TRUE(Ended(Run({"UNIX"}), kNoCrLineEnds));
  EXPECT_EQ(ReadFile(Path("UNIX.FIX")), "");
  EXPECT_EQ(Entries(), "UNIX.FIX\nUNIX.LST\n");
}

// Where the file system shows ACLs but refuses to change them (bindfs
// --xattr-ro), an old .FIX without an ACL is replaced, as sed -i replaces
// it: the new file holds no ACL, so there is none to remove.
TEST_F(Output, AnOldFixWithoutAnAclIsReplacedWhereAclsCannotChange) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "ACLs are Linux's";
  std::string why;
  if (!MountBindfs("--xattr-ro", &why)) GTEST_SKIP() << why;
  WriteListing("over/PROG.LST", "an older result\r\n");
  RunOptions options;
  options.folder = Path("over");
  EXPECT_TRUE(Ended(Run({"PROG"}, options), kCleaned));
  EXPECT_EQ(ReadFile(Path("over/PROG.FIX")), Cleaned());
  EXPECT_TRUE(LeftOver(Path("over")).empty());
}

}  // namespace
}  // namespace sornel::e2e
