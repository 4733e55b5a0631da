#!/usr/bin/env bash
# An awkward path: in a copy of the work tree whose path holds a space, an apostrophe and a non-ASCII letter, make demo builds no test and make test passes.
# needs: git cmake g++ make /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
odd="$CI_WORK/odd path/it's Łódź"
mkdir -p "$odd/sornel"
work_tree_archive | tar -x -C "$odd/sornel"
make -C "$odd/sornel" demo > "$odd/demo.log" 2>&1 || { tail -n 40 "$odd/demo.log"; exit 1; }
tail -n 3 "$odd/demo.log"
[ ! -e "$odd/sornel/build/tests/sornel_tests" ] || { echo "make demo built the tests"; exit 1; }
make -C "$odd/sornel" test > "$odd/test.log" 2>&1 || { cat "$odd/test.log"; exit 1; }
grep -E 'tests passed' "$odd/test.log"
