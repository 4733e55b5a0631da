// Someone else in the folder while the tool runs: a process that changes
// names there again and again, for the races.
#ifndef SORNEL_TESTS_E2E_MEDDLERS_H_
#define SORNEL_TESTS_E2E_MEDDLERS_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace sornel::e2e {

// Forks a process that does step(i), i = 0, 1, ..., in the folder until the
// meddler goes out of scope.
class Meddler {
 public:
  template <typename Step>
  Meddler(const std::string& folder, Step step) : pid_(fork()) {
    if (pid_ != 0) return;
    if (chdir(folder.c_str()) != 0) _exit(1);
    for (long i = 0; i < 50000000; ++i) step(i);
    _exit(0);
  }
  ~Meddler();
  Meddler(const Meddler&) = delete;
  Meddler& operator=(const Meddler&) = delete;

  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

// Renames the files A and B in turn over name.
Meddler SwapOver(const std::string& folder, const char* name);

// Turns the symbolic link name to point at one target, then the other.
Meddler FlipLink(const std::string& folder, const char* name, const char* one, const char* other);

}  // namespace sornel::e2e

#endif  // SORNEL_TESTS_E2E_MEDDLERS_H_
