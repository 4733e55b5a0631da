#!/usr/bin/env bash
# Wine: the end-to-end tests against both sornel.exe of the ZIPs, 64-bit and 32-bit, side by side, each in a Wine folder of its own and within 20 minutes.
# needs: cmake g++ make /usr/include/gtest/gtest.h x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix /usr/lib/wine/wine64 /usr/lib/wine/wine
# alongside: yes
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
suites=(win64:wine64 win32:wine)
for kind in "${suites[@]}"; do
  windows_build "${kind%:*}"
  (wine_prefix "${kind#*:}")
done
pids=()
for kind in "${suites[@]}"; do
  (
    wine_prefix "${kind#*:}"
    SORNEL_E2E_COMMAND="/usr/lib/wine/${kind#*:} $PWD/build/${kind%:*}/sornel.exe" \
      timeout --kill-after=30 1200 build/tests/sornel_e2e_tests
  ) > "$CI_WORK/wine-${kind%:*}.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!suites[@]}"; do
  kind=${suites[$i]}
  suite_status=0
  wait "${pids[$i]}" || suite_status=$?
  echo "== ${kind%:*}, under ${kind#*:}: status $suite_status"
  cat "$CI_WORK/wine-${kind%:*}.log"
  [ "$suite_status" = 0 ] || status=1
done
exit "$status"
