#!/usr/bin/env bash
# Instruction counts: the tool's instructions per listing byte, held to their bounds; a tool that makes no .FIX refused.
# needs: cmake g++ make valgrind python3
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
bench/count.sh --check
# The check itself: a "tool" that does nothing costs nothing, and fails.
! SORNEL=/bin/true bench/count.sh --check > /dev/null 2>&1 || { echo "the count passed /bin/true"; exit 1; }
echo "the count refuses a tool that makes no .FIX"
