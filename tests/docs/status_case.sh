#!/bin/sh
# Makes, in the working folder, a case in which the tool ends with status N,
# as the status tables of README, the manual and the Windows texts give it,
# and prints the word to give the tool (none for status 1).
#   status_case.sh N
set -eu
case "$1" in
  0) printf 'kept\r\n' > S.LST && echo S ;;
  1) ;;
  2) echo NOPE ;;
  # A folder at the .FIX name: refused after the listing is open, as a user.
  3) printf 'kept\r\n' > D.LST && mkdir D.FIX && echo D ;;
  # The .FIX of a first run, given as the word.
  4) printf 'kept\r\n' > B.LST && printf 'kept\r\n' > B.FIX && echo B.FIX ;;
  5) printf 'no CR\n' > N.LST && echo N ;;
  *) echo "status_case.sh: no case for status $1" >&2 && exit 2 ;;
esac
