#!/usr/bin/env bash
# Instruction counts: the tool's instructions per listing byte, held to their bounds.
# needs: cmake g++ make valgrind python3
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
bench/count.sh --check
