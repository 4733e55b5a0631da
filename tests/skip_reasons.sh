#!/bin/sh
# After the tests: each test that was skipped, and each row of a table that
# was, with the reason it gave; a reason that several tests gave, once, with
# their count (and their suite, where they share one).
# skip_reasons.sh LOG, CTest's LastTest.log.
set -eu
awk '
  function note(line) { lines[++count] = line }
  /: Skipped$/ { reason = ""; taking = 1; next }
  taking && /^\[  SKIPPED \] / {
    taking = 0
    test = $4
    suite = test
    sub(/\..*/, "", suite)
    if (!(reason in tests)) {
      note("")
      at[reason] = count
      suites[reason] = suite
    } else if (suites[reason] != suite) {
      suites[reason] = ""
    }
    first[reason] = (reason in tests) ? first[reason] : test
    tests[reason]++
    next
  }
  taking { reason = reason (reason == "" ? "" : " ") $0; next }
  /^\[ SKIP ROW \] / {
    sub(/^\[ SKIP ROW \] /, "")
    # A reason given by two rows, or by two runs of one test, once.
    if (!(($0) in said)) note("a row of a table: " $0)
    said[$0] = 1
  }
  END {
    if (count == 0) exit
    for (reason in tests) {
      if (tests[reason] == 1) {
        lines[at[reason]] = first[reason] ": " reason
      } else {
        group = suites[reason] == "" ? "" : suites[reason] ", "
        lines[at[reason]] = group tests[reason] " tests: " reason
      }
    }
    print "Not run here, and why:"
    for (i = 1; i <= count; ++i) print "  " lines[i]
  }
' "$1"
