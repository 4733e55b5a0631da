#!/usr/bin/env bash
# Manual page: the source and the built one clean under groff and mandoc, with the version; a spoilt page refused.
# needs: cmake g++ make groff mandoc
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# check_manual PAGE: no warning from either formatter.
check_manual() {
  local warnings
  warnings=$( (groff -man -ww -z "$1" || echo "groff ended with $?"; mandoc -Tlint "$1" || echo "mandoc ended with $?") 2>&1)
  [ -z "$warnings" ] || { echo "$1:"; echo "$warnings"; return 1; }
}
if [ "${1:-}" = --check ]; then check_manual "$2"; exit; fi

native_configured
for page in doc/sornel.1 build/doc/sornel.1; do check_manual "$page"; done
grep -qF "\"Sornel $version\"" build/doc/sornel.1 || { echo "build/doc/sornel.1: no version in its footer"; exit 1; }
# The check itself: a page with a macro no formatter knows is refused.
spoilt=$CI_WORK/spoilt.1
sed '0,/^\.SH /s//.XYZZY\n&/' doc/sornel.1 > "$spoilt"
! bash "$this_step" --check "$spoilt" > /dev/null || { echo "the manual check let a spoilt page pass"; exit 1; }
echo "the manual pages are clean; a spoilt one is refused"
