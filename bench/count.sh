#!/usr/bin/env bash
# Counts the instructions the tool spends per listing byte, with callgrind
# (user-space instructions, not seconds: the same on a busy machine), on
# 8 MB of each of four shapes of listing made here from fixed seeds and
# examples/DEMO.LST. A run on an empty listing is subtracted, so that the
# start and the end of the process do not count. A run that does not end
# with status 0, or whose .FIX is not the listing cleaned by the rules
# applied here one line at a time, counts nothing: the script ends with 1.
#
#   bench/count.sh            # after `make build`: prints the four figures
#   bench/count.sh --check    # and fails when one is above its bound
#   SORNEL_SCAN=SSE2 SORNEL=tree/sornel bench/count.sh --check
#                             # a build that takes that row of the scans
#                             # (-DSORNEL_MEASURED_SCAN), held to its bounds
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
sornel=${SORNEL:-$top/build/sornel}
# The runs are made in a folder of their own: a relative path is taken from here.
[[ $sornel = /* ]] || sornel=$PWD/$sornel
check=false
[ "${1:-}" = --check ] && check=true
[ -x "$sornel" ] || { echo "no $sornel: run 'make build' first" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sornel-count.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$top/examples/DEMO.LST" <<'PY'
import random, sys
size = 8 * 1024 * 1024
printable = bytes(range(0x20, 0x7F))

def write(name, make_line):
    out = bytearray()
    while len(out) < size:
        out += make_line() + b"\r\n"
    open(name, "wb").write(out)

demo = open(sys.argv[1], "rb").read()
open("REAL.LST", "wb").write((demo * (size // len(demo) + 1))[:size])
r = random.Random(1)
write("SHORT.LST", lambda: bytes(r.choice(printable) for _ in range(r.randint(1, 10))))
r = random.Random(2)
write("FULL.LST", lambda: bytes(r.choice(printable) for _ in range(132)))
r = random.Random(3)
write("CONTROL.LST", lambda: bytes(r.choice(b"\t\f") if r.random() < 0.5 else r.choice(printable)
                                   for _ in range(r.randint(20, 132))))
open("EMPTY.LST", "wb").close()
PY
# What each listing's .FIX must hold.
python3 "$top/bench/reference_clean.py" REAL SHORT FULL CONTROL EMPTY

# The instructions of one run on NAME.LST, once its status and .FIX are
# found right.
instructions() {
  local status=0
  rm -f "$1.FIX" callgrind.out
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$sornel" "$1" > /dev/null 2>&1 || status=$?
  [ "$status" = 0 ] || { echo "$sornel $1 ended with status $status" >&2; return 1; }
  cmp -s "$1.FIX" "$1.WANT" || { echo "$sornel $1: its $1.FIX is not the cleaned listing" >&2; return 1; }
  awk '/^(summary|totals):/ { print $2; exit }' callgrind.out
}

empty=$(instructions EMPTY)
failed=0
# The tool scans each block with AVX2 where the processor has it (and
# then filters with BMI1 and BMI2 too), else with SSE2 (x86-64's
# baseline); each has its bounds, which the Release build and the
# package's (the packager's -O2) both hold.
case ${SORNEL_SCAN:-} in
  "") if grep -qw avx2 /proc/cpuinfo; then scan=avx2; else scan=sse2; fi ;;
  SSE2) scan=sse2 ;;
  AVX2 | "AVX2 and BMI") scan=avx2 ;;
  *) echo "no bounds for the scan '$SORNEL_SCAN'" >&2; exit 1 ;;
esac
printf '%-36s %8s %8s  (%s)\n' shape "instr/B" bound "$scan"
# name, bounds with AVX2 and with SSE2 (instructions per byte, a little
# above what the tool needs now, so that a slip shows), what it is
while read -r name avx2_bound sse2_bound what; do
  if [ "$scan" = avx2 ]; then bound=$avx2_bound; else bound=$sse2_bound; fi
  bytes=$(stat -c %s "$name.LST")
  total=$(instructions "$name")
  per_byte=$(awk -v t="$total" -v e="$empty" -v b="$bytes" 'BEGIN { printf "%.2f", (t - e) / b }')
  above=""
  if awk -v v="$per_byte" -v b="$bound" 'BEGIN { exit !(v > b) }'; then
    above="  ABOVE"
    failed=1
  fi
  printf '%-36s %8s %8s%s\n' "$what" "$per_byte" "$bound" "$above"
done <<'SHAPES'
REAL 1.20 1.55 DEMO.LST repeated (47 B a line)
SHORT 2.60 3.05 lines of 1 to 10 printable bytes
FULL 0.80 1.15 lines of 132 printable bytes
CONTROL 0.88 1.25 20 to 132 bytes, half tab or FF
SHAPES
if $check && [ "$failed" != 0 ]; then
  echo "a figure is above its bound" >&2
  exit 1
fi
