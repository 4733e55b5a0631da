#!/usr/bin/env bash
# The timing script: it runs and measures on a small listing (a machine's figures are no test: a MISSED target passes).
# needs: cmake g++ make python3 /usr/bin/time
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
status=0
ROUNDS=1 SIZE_MB=4 HUGE_MB=8 STARTS=10 bench/run.sh || status=$?
[ "$status" = 0 ] || [ "$status" = 2 ]
