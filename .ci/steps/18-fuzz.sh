#!/usr/bin/env bash
# Fuzzing: each fuzz target for FUZZ_SECONDS (60 by default).
# needs: cmake make clang++ libfuzzer
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
fuzz_seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORNEL_WERROR=ON \
  -DSORNEL_FUZZ=ON -DSORNEL_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$jobs"
for target in listing names; do
  corpus=$(mktemp -d)
  log=$(mktemp)
  status=0
  "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
    "$corpus" "tests/fuzz/corpus/$target" > "$log" 2>&1 || status=$?
  echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$log" || echo 'no count')"
  [ "$status" = 0 ] || { tail -n 60 "$log"; exit 1; }
  rm -rf "$corpus" "$log"
done
