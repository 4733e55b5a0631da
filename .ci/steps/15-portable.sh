#!/usr/bin/env bash
# Portable paths: the tests with the scan of machines without SSE2 and a new file named from the start.
# needs: cmake g++ make /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON \
  -DSORNEL_PORTABLE_SCAN=ON -DSORNEL_NAMED_NEW_FILE=ON > /dev/null
cmake --build build-portable -j "$jobs"
(cd build-portable && ctest --output-on-failure -j "$jobs")
