/*
 * Keeps files as strings in a map and plays the file operations on them. A handle is an index into
 * a list of opened paths, each with its own read position, so names are resolved once, at the
 * open. Most operations go through one counter that also decides whether this call is the one set
 * to fail. A new file lives under a reserved name until it is put in place or removed.
 */
#include "platform/fake_platform.h"

#include <algorithm>

namespace sornel {

void FakePlatform::FailAt(FileOp op, int nth, bool short_write) {
  fail_op_ = op;
  fail_nth_ = nth;
  short_write_ = short_write;
}

// Counts before it compares, so the first call is 1 and the initial nth of 0 never matches. Only
// the nth call fails: with kWrite and 2, the first and third writes succeed.
bool FakePlatform::Fails(FileOp op) {
  if (ended_) ++calls_after_end;
  int calls = ++calls_[static_cast<int>(op)];
  return op == fail_op_ && calls == fail_nth_;
}

std::string FakePlatform::Resolve(const std::string& name) const {
  auto alias = aliases.find(name);
  return alias == aliases.end() ? name : alias->second;
}

std::string FakePlatform::ResolveLater(const std::string& name) const {
  auto changed = aliases_later.find(name);
  return changed == aliases_later.end() ? Resolve(name) : changed->second;
}

// The reference holds only until the next Open, which may move the list.
FakePlatform::OpenFile& FakePlatform::Handle(FileHandle file) {
  return handles_.at(static_cast<std::size_t>(file));
}

FileHandle FakePlatform::Open(const std::string& path) {
  handles_.push_back({path, 0});
  return static_cast<FileHandle>(handles_.size() - 1);
}

void FakePlatform::WriteConsole(const char* bytes, std::size_t count) {
  if (ended_) ++calls_after_end;
  console.append(bytes, count);
}

FileHandle FakePlatform::OpenListing(const char* name) {
  std::string path = Resolve(name);
  // Fails comes first so that an open of a missing file is counted too.
  if (Fails(FileOp::kOpen) || files.count(path) == 0) return kNoFile;
  return Open(path);
}

DeviceOpen FakePlatform::OpenDeviceForWriting(const char* name, FileHandle listing,
                                              FileHandle* device) {
  if (unwritable.count(name) != 0) return DeviceOpen::kRefused;
  std::string path = ResolveLater(name);
  // A listing that is no device ends here even when the name leads to it; PutNewFile catches that
  // case later.
  if (devices.count(path) == 0) return DeviceOpen::kNoDevice;
  if (path == Handle(listing).name) return DeviceOpen::kIsListing;
  *device = Open(path);
  return DeviceOpen::kOpened;
}

FileHandle FakePlatform::CreateNewFile(const char* /*name*/) {
  if (Fails(FileOp::kCreate) || files.count(kFakeNewFile) != 0) return kNoFile;
  files[kFakeNewFile].clear();
  new_file_ = Open(kFakeNewFile);
  return new_file_;
}

PutResult FakePlatform::PutNewFile(FileHandle file, const char* name, FileHandle listing) {
  if (Handle(file).name != kFakeNewFile) throw ProcessEnded{-1};  // not the new file
  // Each early return leaves the new file under its reserved name, so RemoveNewFile can still take
  // it away, and leaves the old output untouched.
  if (Fails(FileOp::kClose)) return PutResult::kFailed;
  if (ResolveLater(name) == Handle(listing).name) return PutResult::kNameIsListing;
  if (Fails(FileOp::kRename)) return PutResult::kFailed;
  // The name itself is replaced: a link at it goes, its target stays.
  aliases.erase(name);
  files[name] = files.at(kFakeNewFile);
  files.erase(kFakeNewFile);
  return PutResult::kPut;
}

void FakePlatform::RemoveNewFile() {
  if (new_file_ == kNoFile) throw ProcessEnded{-1};  // no new file to remove
  if (!Fails(FileOp::kRemove)) files.erase(kFakeNewFile);
}

std::ptrdiff_t FakePlatform::ReadFile(FileHandle file, char* bytes, std::size_t count) {
  read_sizes.push_back(count);
  if (Fails(FileOp::kRead)) return -1;
  OpenFile& handle = Handle(file);
  const std::string& data = files.at(handle.name);
  // With 8 bytes of data, position 6 and max_read 5, a request for 1024 gives 2 bytes, and the
  // next read gives 0, the end.
  std::size_t got = std::min({count, max_read, data.size() - handle.position});
  data.copy(bytes, got, handle.position);
  handle.position += got;
  return static_cast<std::ptrdiff_t>(got);
}

bool FakePlatform::WriteFile(FileHandle file, const char* bytes, std::size_t count) {
  write_sizes.push_back(count);
  bool fails = Fails(FileOp::kWrite);
  if (fails && !short_write_) return false;
  // A short write of 5 bytes adds 2 and still reports failure.
  files[Handle(file).name].append(bytes, fails ? count / 2 : count);
  return !fails;
}

bool FakePlatform::CloseFile(FileHandle file) {
  Handle(file);  // throws for a handle never given out
  return !Fails(FileOp::kClose);
}

bool FakePlatform::IsSameFile(const char* name, FileHandle open_file) {
  return Resolve(name) == Handle(open_file).name;
}

void FakePlatform::EndProcessNow(int status) {
  if (ended_) ++calls_after_end;
  // Stays set after the throw, so calls made once a test has caught it are counted.
  ended_ = true;
  throw ProcessEnded{status};
}

}  // namespace sornel
