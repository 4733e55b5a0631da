#!/usr/bin/env bash
# cppcheck: the sources, with the version header the build makes.
# needs: cmake g++ make cppcheck
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_configured
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 \
  --inline-suppr --quiet -I src -I build/generated src
