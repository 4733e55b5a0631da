#!/usr/bin/env bash
# Tests: make test, the README's command, in the tree the builds step made; the documents test refuses texts spoilt four ways.
# needs: git cmake g++ make /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr bindfs
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
make test

# The documents test itself: texts spoilt in each of four ways are refused,
# each for its fault: README's message for status 2, the manual without
# its status 5 row, README's banner a line longer, and the Windows manual
# without its promise of what is removed.
spoilt=$CI_WORK/spoilt-texts
spoil() {  # spoil FILE SED-EXPRESSION WHAT-THE-TEST-SAYS
  rm -rf "$spoilt" && mkdir "$spoilt"
  git ls-files -z | xargs -0 cp --parents -t "$spoilt"
  sed -i -e "$2" "$spoilt/$1"
  cmp -s "$1" "$spoilt/$1" && { echo "the spoil of $1 changed nothing"; return 1; }
  said=$(bash tests/docs/documents_test.sh "$spoilt" build/sornel build/doc/sornel.1 2>&1) &&
    { echo "the documents test passed $1 spoilt by $2"; return 1; }
  grep -qF "$3" <<< "$said" || { echo "the documents test did not say '$3' of $1: $said"; return 1; }
}
spoil README.md 's/^| 2 | \(.*\)`Listing (.LST) file not found`/| 2 | \1`Listing file not found`/' \
  "README.md, status 2: the run said"
spoil doc/sornel.1 '/^\.B 5$/,/^\.PP$/d' "the manual gives no status 5"
spoil README.md 's/a banner of 14 lines/a banner of 15 lines/' "does not give the banner's 14 lines"
spoil doc/windows-manual.txt "s/page's header stays), column headings/page's header goes), column headings/" \
  "doc/windows-manual.txt does not say"
echo "the documents test refuses each of four spoilt texts"
