#!/bin/sh
# After the tests: each test that was skipped, and each row of a table that
# was, with the reason it gave. skip_reasons.sh LOG, CTest's LastTest.log.
set -eu
awk '
  /: Skipped$/ { reason = ""; taking = 1; next }
  taking && /^\[  SKIPPED \] / { lines[++count] = $4 ": " reason; taking = 0; next }
  taking { reason = reason (reason == "" ? "" : " ") $0; next }
  /^\[ SKIP ROW \] / {
    sub(/^\[ SKIP ROW \] /, "")
    # A reason given by two rows, or by two runs of one test, once.
    if (!(($0) in said)) lines[++count] = "a row of a table: " $0
    said[$0] = 1
  }
  END {
    if (count == 0) exit
    print "Not run here, and why:"
    for (i = 1; i <= count; ++i) print "  " lines[i]
  }
' "$1"
