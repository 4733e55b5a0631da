#!/usr/bin/env bash
# A packager's flags are kept: builds and tests with Debian's own, and with -D_FORTIFY_SOURCE=3.
# needs: cmake g++ make dpkg-buildflags /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
(
  eval "$(dpkg-buildflags --export=sh)"
  cmake -S . -B build-debian -DCMAKE_BUILD_TYPE=None -DSORNEL_WERROR=ON > /dev/null
  cmake --build build-debian -j "$jobs"
  cd build-debian && ctest --output-on-failure -j "$jobs" > ctest.log || { cat ctest.log; exit 1; }
  tail -n 3 ctest.log
)
cmake -S . -B build-fortify3 -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON \
  "-DCMAKE_CXX_FLAGS=-O2 -D_FORTIFY_SOURCE=3" > /dev/null
cmake --build build-fortify3 -j "$jobs"
(cd build-fortify3 && ctest --output-on-failure -j "$jobs" > ctest.log || { cat ctest.log; exit 1; }
  tail -n 3 ctest.log)
