// An in-memory stand-in for the operating system that records what the run
// asks of it and can make any single file operation fail.
#ifndef SORNEL_TESTS_PLATFORM_FAKE_PLATFORM_H_
#define SORNEL_TESTS_PLATFORM_FAKE_PLATFORM_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sornel {

// Thrown by EndProcess, so a test gets control back with the status.
struct ProcessEnded {
  int status;
};

// kOpen counts the opens of the listing; kClose the closes of a device and
// of a new file as it is put.
enum class FileOp { kOpen, kCreate, kRead, kWrite, kClose, kRename, kRemove };

class FakePlatform : public Platform {
 public:
  // Files by name. A name in `aliases` is another path to the file it maps to;
  // one in `aliases_later` is that only from the output's create on, as a
  // name changed by someone else once the listing is open. Names in
  // `devices` are written as they are, what is written added to their file;
  // names in `unwritable` cannot be written as they are nor replaced (a
  // folder, a disk, a device that refuses to open).
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> aliases;
  std::map<std::string, std::string> aliases_later;
  std::set<std::string> devices;
  std::set<std::string> unwritable;
  std::string console;
  // The longest read handed out, as a pipe may give less than asked.
  std::size_t max_read = 1 << 20;
  std::vector<std::size_t> read_sizes;  // as asked for
  std::vector<std::size_t> write_sizes;
  // Calls of any kind that came after EndProcess: must stay 0.
  int calls_after_end = 0;

  // Makes the nth call (from 1) of op fail. A failing write that is short
  // writes half of its bytes before it fails, as a disk that fills up.
  void FailAt(FileOp op, int nth, bool short_write = false);
  int Calls(FileOp op) const { return calls_[static_cast<int>(op)]; }

  void WriteConsole(const char* bytes, std::size_t count) override;
  FileHandle OpenListing(const char* name) override;
  DeviceOpen OpenDeviceForWriting(const char* name, FileHandle listing,
                                  FileHandle* device) override;
  FileHandle CreateNewFile(const char* name) override;
  PutResult PutNewFile(FileHandle file, const char* name, FileHandle listing) override;
  void RemoveNewFile() override;
  std::ptrdiff_t ReadFile(FileHandle file, char* bytes, std::size_t count) override;
  bool WriteFile(FileHandle file, const char* bytes, std::size_t count) override;
  bool CloseFile(FileHandle file) override;
  bool IsSameFile(const char* name, FileHandle open_file) override;

 protected:
  void EndProcessNow(int status) override;

 private:
  struct OpenFile {
    std::string name;
    std::size_t position;
  };
  bool Fails(FileOp op);
  std::string Resolve(const std::string& name) const;
  std::string ResolveLater(const std::string& name) const;
  OpenFile& Handle(FileHandle file);
  FileHandle Open(const std::string& path);

  int calls_[7] = {};
  FileOp fail_op_ = FileOp::kOpen;
  int fail_nth_ = 0;
  bool short_write_ = false;
  bool ended_ = false;
  FileHandle new_file_ = kNoFile;
  std::vector<OpenFile> handles_;
};

// The name the stand-in gives a new file while it is written.
inline const std::string kFakeNewFile = "(new file)";

}  // namespace sornel

#endif  // SORNEL_TESTS_PLATFORM_FAKE_PLATFORM_H_
