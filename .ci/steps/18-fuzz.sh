#!/usr/bin/env bash
# Fuzzing: each fuzz target for FUZZ_SECONDS (60 by default), side by side.
# needs: cmake make clang++ libfuzzer
# alongside: yes
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
fuzz_seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORNEL_WERROR=ON \
  -DSORNEL_FUZZ=ON -DSORNEL_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$jobs"
# The targets side by side, each with a corpus and a log of its own.
targets=(listing names)
pids=()
for target in "${targets[@]}"; do
  mkdir "$CI_WORK/fuzz-$target"
  "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
    "$CI_WORK/fuzz-$target" "tests/fuzz/corpus/$target" > "$CI_WORK/fuzz-$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$CI_WORK/fuzz-$target.log
  target_status=0
  wait "${pids[$i]}" || target_status=$?
  echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$log" || echo 'no count')"
  [ "$target_status" = 0 ] || { tail -n 60 "$log"; status=1; }
done
exit "$status"
