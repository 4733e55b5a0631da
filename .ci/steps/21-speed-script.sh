#!/usr/bin/env bash
# The timing script: it runs and measures on a small listing under mawk and under gawk (a machine's figures are no test: a MISSED target passes), and refuses a tool that cleans nothing and one that cleans wrong.
# needs: cmake g++ make python3 /usr/bin/time mawk gawk
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
small() { ROUNDS=1 SIZE_MB=4 HUGE_MB=8 STARTS=10 bench/run.sh; }
for awk in mawk gawk; do
  mkdir -p "$CI_WORK/$awk"
  ln -sf "$(command -v "$awk")" "$CI_WORK/$awk/awk"
  status=0
  PATH=$CI_WORK/$awk:$PATH small || status=$?
  [ "$status" = 0 ] || [ "$status" = 2 ] || { echo "bench/run.sh failed under $awk (status $status)"; exit 1; }
  echo "bench/run.sh under $awk: status $status"
done
# The check itself: a tool that refuses every listing (status 2), and one
# that writes a wrong .FIX and ends with 0, measure nothing.
printf '#!/bin/sh\nexit 2\n' > "$CI_WORK/refuses"
printf '#!/bin/sh\nprintf "wrong\\r\\n" > "$1.FIX"\n' > "$CI_WORK/writes-wrong"
chmod +x "$CI_WORK/refuses" "$CI_WORK/writes-wrong"
for tool in refuses writes-wrong; do
  status=0
  SORNEL=$CI_WORK/$tool small > /dev/null 2>&1 || status=$?
  [ "$status" = 1 ] || { echo "bench/run.sh ended with $status for a tool that $tool"; exit 1; }
done
echo "bench/run.sh refuses a tool that refuses every listing, and one that writes a wrong .FIX"
