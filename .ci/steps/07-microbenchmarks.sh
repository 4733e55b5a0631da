#!/usr/bin/env bash
# Microbenchmarks: a short run, as they must build and work.
# needs: cmake g++ make /usr/include/benchmark/benchmark.h
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON -DSORNEL_BENCHMARKS=ON > /dev/null
cmake --build build-bench -j "$jobs" --target sornel_microbench
build-bench/bench/sornel_microbench --benchmark_min_time=0.05
