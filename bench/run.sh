#!/usr/bin/env bash
# Times build/sornel against `dd bs=1024`, against its floor (bench/floor.cpp:
# the tool's own 1 KB reads and writes, with nothing else done), and against
# `sed` doing the same job with the four rules as expressions, in alternating
# rounds on a large listing made by repeating examples/DEMO.LST. Prints
# medians, MB/s, the ratios and peak resident sizes, then start-up cost and
# memory on small and huge input.
#
#   bench/run.sh            # after `make build`
#   ROUNDS=15 SIZE_MB=300 HUGE_MB=1024 bench/run.sh
#
# Each figure with a target is followed by MISSED where it misses it, and
# the script then ends with status 2. Any command that fails, the tool's
# runs among them, and a .FIX that is not the listing cleaned
# (bench/reference_clean.py), end it with status 1: it could not measure. The targets are this
# machine's figures, not a test: on a shared machine they move.
set -eEuo pipefail
trap 'echo "bench/run.sh: line $LINENO failed (status $?): nothing is measured" >&2; exit 1' ERR

top=$(cd "$(dirname "$0")/.." && pwd)
sornel=${SORNEL:-$top/build/sornel}
# The runs are made in a folder of their own: a relative path is taken from here.
[[ $sornel = /* ]] || sornel=$PWD/$sornel
rounds=${ROUNDS:-9}
size_mb=${SIZE_MB:-190}
huge_mb=${HUGE_MB:-1024}
starts=${STARTS:-300}
[ -x "$sornel" ] || { echo "no $sornel: run 'make build' first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sornel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A listing of at least size_mb MB, and one of about 8 KB cut at a line end.
python3 - "$top/examples/DEMO.LST" "$size_mb" <<'PY'
import sys
demo = open(sys.argv[1], "rb").read()
want = int(sys.argv[2]) * 1000 * 1000
with open("BIG.LST", "wb") as big:
    for _ in range(want // len(demo) + 1):
        big.write(demo)
small = (demo * 2)[:8192]
open("SMALL.LST", "wb").write(small[: small.rindex(b"\r\n") + 2])
PY
bytes=$(stat -c %s BIG.LST)

now() { date +%s%N; }
# run NAME OUTPUT OLD COMMAND...: appends "nanoseconds peak_kb" of one run
# to NAME.times. The file OLD (the command's output from the round before,
# or "") is removed inside the timed span, as the command's own cost: the
# file system frees a removed file's blocks as it can, and a command timed
# after another's removal would pay for it.
run() {
  local name=$1 output=$2 old=$3 start end
  shift 3
  start=$(now)
  rm -f "$old"
  /usr/bin/time -f %M -o "$name.rss" "$@" > "$output"
  end=$(now)
  echo "$(( end - start )) $(cat "$name.rss")" >> "$name.times"
}
sed_rules=(-e '/^\fMPASM/{n;n;n;}' -e '/^LOC  OBJECT CODE/n' -e '/^  VALUE/{n;n;}' -e '/^ \{24\}M/d' -e p)
python3 "$top/bench/reference_clean.py" BIG SMALL
c++ -O2 -o floor "$top/bench/floor.cpp"
output_bytes=$(stat -c %s BIG.WANT)
# Each run of the tool must make the listing's .FIX as it should be.
cleaned() { cmp -s "$1.FIX" "$1.WANT" || { echo "bench/run.sh: $1.FIX is not the cleaned listing" >&2; exit 1; }; }
# Each output of the round before is removed in its own side's run: a file
# truncated instead is written out by the file system at its close, a cost
# larger than the tools' own. Then both over their old outputs, and last
# both with their output going to /dev/null (the tool's by another word,
# NULL, whose .FIX is a link to it), which leaves the file system out; no
# output is removed outside a timed run.
# The tool and dd take turns at going first, as the file system may still
# be writing out the file of the run before.
run_sornel() { run sornel /dev/null BIG.FIX "$sornel" BIG; }
run_dd() { run dd /dev/null BIG.DD dd if=BIG.LST of=BIG.DD bs=1024 status=none; }
run_floor() { run floor /dev/null BIG.FLOOR ./floor BIG.LST BIG.FLOOR "$output_bytes"; }
round() {
  if (($1 % 2 == 0)); then run_sornel; run_floor; run_dd; else run_dd; run_floor; run_sornel; fi
  run sed BIG.SED BIG.SED env LC_ALL=C sed -n "${sed_rules[@]}" BIG.LST
  cleaned BIG
  # Again over the outputs just written, as a rerun meets them: dd cuts its
  # old file (O_TRUNC), the tool puts a new .FIX in the old one's place.
  run sornel_rerun /dev/null "" "$sornel" BIG
  run dd_rerun /dev/null "" dd if=BIG.LST of=BIG.DD bs=1024 status=none
  cleaned BIG
  run sornel_null /dev/null "" "$sornel" NULL
  run dd_null /dev/null "" dd if=BIG.LST of=/dev/null bs=1024 status=none
}
ln -s BIG.LST NULL.LST
ln -s /dev/null NULL.FIX

# One unmeasured round fills the page cache.
round 0
rm -f ./*.times
for ((i = 0; i < rounds; i++)); do round "$i"; done

median() { sort -g | awk '{ v[NR] = $1 } END { print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
column_of() { awk -v c="$2" '{ print $c }' "$1.times"; }
ratios() { paste -d' ' "$1.times" "$2.times" | awk '{ print $1 / $3 }' | median; }

printf 'listing: %s bytes (%d MB), %d alternating rounds, %s\n' "$bytes" $(( bytes / 1000000 )) "$rounds" "$(uname -m)"
printf '%-8s %12s %10s %14s\n' tool "median s" "MB/s" "peak RSS KB"
for tool in sornel dd floor sed; do
  seconds=$(column_of "$tool" 1 | median | awk '{ printf "%.3f", $1 / 1e9 }')
  rss=$(column_of "$tool" 2 | median)
  printf '%-8s %12s %10.0f %14s\n' "$tool" "$seconds" "$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { print b / 1e6 / s }')" "$rss"
done
# mark VALUE OPERATOR BOUND: note is "  MISSED" where VALUE OPERATOR BOUND
# does not hold, and the miss is counted.
missed=0
mark() {
  note=""
  if ! awk -v v="$1" -v b="$3" -v op="$2" 'BEGIN { exit !(op == "<=" ? v <= b : v >= b) }'; then
    note="  MISSED"
    missed=$((missed + 1))
  fi
}
ratio=$(ratios sornel dd)
mark "$ratio" '<=' 1.03
printf 'sornel / dd:  %.3f (median of ratios, new files; target at most 1.03)%s\n' "$ratio" "$note"
printf 'sornel / dd:  %.3f (median of ratios, over the outputs of the run before)\n' "$(ratios sornel_rerun dd_rerun)"
printf 'sornel / dd:  %.3f (median of ratios, both to /dev/null)\n' "$(ratios sornel_null dd_null)"
printf 'sornel / floor: %.3f, floor / dd: %.3f (median of ratios, new files; the floor: the tool'"'"'s calls alone)\n' \
  "$(ratios sornel floor)" "$(ratios floor dd)"
ratio=$(ratios sed sornel)
mark "$ratio" '>=' 1.5
printf 'sed / sornel: %.2f (median of ratios; target at least 1.5)%s\n' "$ratio" "$note"

# Start-up: many runs on the 8 KB listing, in alternating batches.
batch() {
  local start end
  start=$(now)
  for ((j = 0; j < starts; j++)); do "$@" > /dev/null; done
  end=$(now)
  echo $(( end - start ))
}
small_sornel() { "$sornel" SMALL; }
small_dd() { dd if=SMALL.LST of=SMALL.DD bs=1024 status=none; }
: > start.ratios
for ((i = 0; i < 5; i++)); do
  s=$(batch small_sornel)
  d=$(batch small_dd)
  awk -v s="$s" -v d="$d" 'BEGIN { print s / d }' >> start.ratios
done
cleaned SMALL
ratio=$(median < start.ratios)
mark "$ratio" '<=' 1.5
printf 'start-up, 8 KB listing, sornel / dd: %.3f (median of 5 batches of %d runs; target at most 1.5)%s\n' \
  "$ratio" "$starts" "$note"

# Memory: the same for 8 KB and for a huge listing (medians of 5 runs),
# with the addresses not randomised, where setarch can: a run's peak
# varies by some 300 KB with where the C library and the stack land.
fixed_addresses=()
setarch "$(uname -m)" -R true 2> /dev/null && fixed_addresses=(setarch "$(uname -m)" -R)
peak_kb() {
  for ((i = 0; i < 5; i++)); do
    "${fixed_addresses[@]}" /usr/bin/time -f %M "$sornel" "$1" 2>&1 > /dev/null | tail -n 1
  done | median
}
small_rss=$(peak_kb SMALL)
for ((i = 0; i * size_mb < huge_mb; i++)); do cat BIG.LST; done > HUGE.LST
rm -f BIG.LST BIG.FIX BIG.DD BIG.FLOOR BIG.SED NULL.LST
huge_rss=$(peak_kb HUGE)
spread=$(awk -v a="$small_rss" -v b="$huge_rss" 'BEGIN { d = a - b; print (d < 0 ? -d : d) }')
largest=$(awk -v a="$small_rss" -v b="$huge_rss" 'BEGIN { print (a > b ? a : b) }')
mark "$largest" '<=' 3072
rss_note=$note
mark "$spread" '<=' 64
printf 'peak RSS: %s KB on 8 KB, %s KB on %d MB (target at most 3072 KB, within 64 KB of each other)%s\n' \
  "$small_rss" "$huge_rss" $(( $(stat -c %s HUGE.LST) / 1000000 )) "${rss_note:-$note}"
if [ "$missed" -gt 0 ]; then
  echo "$missed of the targets MISSED on this machine" >&2
  exit 2
fi
