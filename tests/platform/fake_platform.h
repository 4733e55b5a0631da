// An in-memory stand-in for the operating system that records what the run
// asks of it and can make any single file operation fail.
#ifndef SORNEL_TESTS_PLATFORM_FAKE_PLATFORM_H_
#define SORNEL_TESTS_PLATFORM_FAKE_PLATFORM_H_

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sornel {

// Thrown by EndProcess, so a test gets control back with the status.
struct ProcessEnded {
  int status;
};

enum class FileOp { kOpen, kCreate, kTruncate, kRead, kWrite, kClose };

class FakePlatform : public Platform {
 public:
  // Files by name. A name in `aliases` is another path to the file it maps to;
  // one in `aliases_at_create` is that only when the output is created, as a
  // name changed by someone else between the run's test and its create.
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> aliases;
  std::map<std::string, std::string> aliases_at_create;
  std::string console;
  // The longest read handed out, as a pipe may give less than asked.
  std::size_t max_read = 1 << 20;
  std::vector<std::size_t> read_sizes;  // as asked for
  std::vector<std::size_t> write_sizes;
  // Calls of any kind that came after EndProcess: must stay 0.
  int calls_after_end = 0;

  // Makes the nth call (from 1) of op fail; kTruncate counts the creates that
  // cut a file that exists. A failing write that is short
  // writes half of its bytes before it fails, as a disk that fills up.
  void FailAt(FileOp op, int nth, bool short_write = false);
  int Calls(FileOp op) const { return calls_[static_cast<int>(op)]; }

  void WriteConsole(const char* bytes, std::size_t count) override;
  FileHandle OpenForReading(const char* name) override;
  FileHandle CreateForWriting(const char* name, FileHandle listing) override;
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
  OpenFile& Handle(FileHandle file);

  int calls_[6] = {};
  FileOp fail_op_ = FileOp::kOpen;
  int fail_nth_ = 0;
  bool short_write_ = false;
  bool ended_ = false;
  std::vector<OpenFile> handles_;
};

}  // namespace sornel

#endif  // SORNEL_TESTS_PLATFORM_FAKE_PLATFORM_H_
