#!/usr/bin/env bash
# Sanitizers: the tests under AddressSanitizer and UBSan.
# needs: cmake g++ make /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr
# alongside: yes
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORNEL_WERROR=ON -DSORNEL_SANITIZE=ON > /dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")
