#include "e2e/meddlers.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

namespace sornel::e2e {

Meddler::~Meddler() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

Meddler SwapOver(const std::string& folder, const char* name) {
  return Meddler(folder, [name](long i) {
    // A rename between two names of one file does nothing: the name goes first.
    unlink("PROG.NEW");
    if (link(i % 2 == 0 ? "A" : "B", "PROG.NEW") == 0) rename("PROG.NEW", name);
  });
}

Meddler FlipLink(const std::string& folder, const char* name, const char* one, const char* other) {
  return Meddler(folder, [=](long i) {
    const std::string next = std::string(name) + ".next";
    unlink(next.c_str());
    if (symlink(i % 2 == 0 ? other : one, next.c_str()) == 0) rename(next.c_str(), name);
  });
}

}  // namespace sornel::e2e
