#!/usr/bin/env bash
# Instruction counts: the tool's instructions per listing byte, held to their bounds in the Release build and in the package's (Debian's flags, -O2); a tool that makes no .FIX refused.
# needs: cmake g++ make valgrind python3 dpkg-buildflags
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
bench/count.sh --check
# The tool as the package builds it: the build type's -O3 gives way to the
# packager's -O2.
(
  eval "$(dpkg-buildflags --export=sh)"
  cmake -S . -B build-packager-flags -DCMAKE_BUILD_TYPE=Release -DSORNEL_TESTS=OFF > /dev/null
  cmake --build build-packager-flags -j "$jobs" --target sornel > /dev/null
)
grep -q -- '-O2' build-packager-flags/CMakeCache.txt || { echo "the packager's build has no -O2"; exit 1; }
echo "as the package builds it (-O2):"
SORNEL=build-packager-flags/sornel bench/count.sh --check
# The check itself: a "tool" that does nothing costs nothing, and fails.
! SORNEL=/bin/true bench/count.sh --check > /dev/null 2>&1 || { echo "the count passed /bin/true"; exit 1; }
echo "the count refuses a tool that makes no .FIX"
