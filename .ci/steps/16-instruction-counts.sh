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
  # Made anew: CMake takes CXXFLAGS only into a tree it configures first.
  rm -rf build-packager-flags
  cmake -S . -B build-packager-flags -DCMAKE_BUILD_TYPE=Release -DSORNEL_TESTS=OFF > /dev/null
  cmake --build build-packager-flags -j "$jobs" --target sornel > /dev/null
)
# The filter's own compile flags: the packager's -O2, and no -O3 after it.
flags=$(grep '^CXX_FLAGS' build-packager-flags/CMakeFiles/sornel_filter.dir/flags.make)
[[ $flags = *' -O2 '* && $flags != *-O3* ]] || { echo "the package's build is not at -O2: $flags"; exit 1; }
echo "as the package builds it (-O2):"
SORNEL=build-packager-flags/sornel bench/count.sh --check
# The check itself: a "tool" that does nothing costs nothing, and fails.
! SORNEL=/bin/true bench/count.sh --check > /dev/null 2>&1 || { echo "the count passed /bin/true"; exit 1; }
echo "the count refuses a tool that makes no .FIX"
