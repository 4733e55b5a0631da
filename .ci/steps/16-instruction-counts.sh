#!/usr/bin/env bash
# Instruction counts: the tool's instructions per listing byte, held to their bounds in the Release build, in the package's (Debian's flags, -O2), in a clang build, and with each row of the scans a processor may choose; a tool that makes no .FIX, one that ends with 1, a package build at -O3, and a build above each bound refused.
# needs: cmake g++ clang++ make valgrind python3 dpkg-buildflags
# alongside: yes
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
bench/count.sh --check
# The tool as the package builds it: the build type's -O3 gives way to the
# packager's -O2.
(
  eval "$(dpkg-buildflags --export=sh)"
  # Made anew: CMake takes CXXFLAGS only into a tree it configures first.
  rm -rf build-packager-flags
  cmake -S . -B build-packager-flags -DCMAKE_BUILD_TYPE=Release -DSORNEL_TESTS=OFF > /dev/null
  cmake --build build-packager-flags -j "$jobs" --target sornel > /dev/null
)
# The filter's own compile flags: the packager's -O2, and no -O3 after it.
flags=$(grep '^CXX_FLAGS' build-packager-flags/CMakeFiles/sornel_filter.dir/flags.make)
at_o2() { [[ $1 = *' -O2 '* && $1 != *-O3* ]]; }
at_o2 "$flags" || { echo "the package's build is not at -O2: $flags"; exit 1; }
! at_o2 "${flags/ -O2 / -O2 -O3 }" || { echo "the -O2 check let -O3 after -O2 pass"; exit 1; }
echo "as the package builds it (-O2):"
SORNEL=build-packager-flags/sornel bench/count.sh --check
# A clang build, and each row of the scans that a processor may choose
# (forced by the measuring builds' option), side by side: each within the
# bounds of its scan. Where this processor has no AVX2, its rows are not
# measured here.
rows=(SSE2)
flags=$(grep -m 1 '^flags' /proc/cpuinfo)
if [[ " $flags " = *" avx2 "* ]]; then rows+=(AVX2); else echo "no AVX2 here: its rows not measured"; fi
[[ " $flags " = *" avx2 "* && " $flags " = *" bmi1 "* && " $flags " = *" bmi2 "* ]] && rows+=("AVX2 and BMI")
measure() {
  local tree=build-measured-$1 scan=$2 log=$CI_WORK/measured-$1.log
  shift 2
  rm -rf "$tree"
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DSORNEL_TESTS=OFF "$@" > "$log" 2>&1 &&
    cmake --build "$tree" -j "$jobs" --target sornel >> "$log" 2>&1 &&
    SORNEL=$tree/sornel SORNEL_SCAN=$scan bench/count.sh --check >> "$log" 2>&1
}
pids=()
CXX=clang++ measure clang "" & pids+=($!)
for i in "${!rows[@]}"; do measure "row-$i" "${rows[$i]}" "-DSORNEL_MEASURED_SCAN=${rows[$i]}" & pids+=($!); done
failed=0
names=(clang "${rows[@]}")
for i in "${!pids[@]}"; do
  log=$CI_WORK/measured-$([ "$i" = 0 ] && echo clang || echo "row-$((i - 1))").log
  if wait "${pids[$i]}"; then echo "${names[$i]}:"; else echo "${names[$i]}: FAILED"; failed=1; fi
  if grep -q '^shape' "$log"; then sed -n '/^shape/,$p' "$log"; else tail -n 20 "$log"; fi
done
[ "$failed" = 0 ] || { echo "a build above its bounds, or not built"; exit 1; }

# The check itself: a "tool" that does nothing costs nothing, and fails; so
# does one that makes the right .FIX and ends with 1; and the SSE2 row,
# held to AVX2's bounds, is above each of them, by 0.16 to 0.20 a byte.
! SORNEL=/bin/true bench/count.sh --check > /dev/null 2>&1 || { echo "the count passed /bin/true"; exit 1; }
printf '#!/bin/sh\n"%s" "$@"\nexit 1\n' "$PWD/build/sornel" > "$CI_WORK/ends-1"
chmod +x "$CI_WORK/ends-1"
! SORNEL=$CI_WORK/ends-1 bench/count.sh --check > /dev/null 2>&1 ||
  { echo "the count passed a tool that ends with 1"; exit 1; }
dearer=$(SORNEL=build-measured-row-0/sornel SORNEL_SCAN=AVX2 bench/count.sh --check 2>&1) &&
  { echo "the count passed the SSE2 row at AVX2's bounds"; exit 1; }
[ "$(grep -c 'ABOVE$' <<< "$dearer")" = 4 ] ||
  { echo "the SSE2 row at AVX2's bounds was not above each: $dearer"; exit 1; }
echo "the count refuses a tool that makes no .FIX, one that ends with 1, and one above each bound"
