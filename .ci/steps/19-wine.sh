#!/usr/bin/env bash
# Wine: the end-to-end tests against both sornel.exe of the ZIPs, 64-bit and 32-bit, each run within 20 minutes.
# needs: cmake g++ make /usr/include/gtest/gtest.h x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix /usr/lib/wine/wine64 /usr/lib/wine/wine
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
for kind in win64:wine64 win32:wine; do
  windows_build "${kind%:*}"
  wine_prefix "${kind#*:}"
  SORNEL_E2E_COMMAND="/usr/lib/wine/${kind#*:} $PWD/build/${kind%:*}/sornel.exe" \
    timeout --kill-after=30 1200 build/tests/sornel_e2e_tests
done
