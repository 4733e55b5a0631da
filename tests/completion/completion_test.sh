#!/usr/bin/env bash
# The completion, sourced as bash-completion sources it, asked for each word
# on a fixture folder: completion_test.sh COMPLETION_FILE FOLDER
set -u
# shellcheck source=/dev/null
source "$1"
cd "$2" || exit 1
export LC_ALL=C
failed=0
l35=$(printf "%035d" 0 | tr 0 L)  # a 35-letter name: with .LST, 39 bytes
passed=0

# expect WANTED WORD...: the words of the command line, the last one being
# completed, and what the completion must offer, sorted, one space after each.
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _sornel
  local got=""
  [ ${#COMPREPLY[@]} -gt 0 ] && got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    echo "sornel ${COMP_WORDS[*]:1}<Tab>: offered '$got', wanted '$want'"
    failed=$((failed + 1))
  fi
}

expect "BLINK Blink.X/ FOLDER.LST/ $l35 PROG a.b.LST prog2.lst sub/ " sornel ""
expect "PROG " sornel P
expect "prog2.lst " sornel pr
expect "sub/ " sornel s
expect "sub/INNER " sornel sub/
expect "" sornel n
expect "" sornel PROG ""
# A "." in a folder counts for nothing; one in the listing's own name does.
expect "BLINK Blink.X/ " sornel B
expect "Blink.X/SRC/ " sornel Blink.X/
expect "Blink.X/SRC/PROG Blink.X/SRC/old.lst " sornel Blink.X/SRC/
# Nothing the tool cannot take: a name with a space, a listing name of 40
# bytes (36 letters and .LST); 35 letters and .LST are 39.
expect "" sornel M
expect "$l35 " sornel L

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
