#!/usr/bin/env bash
# The completion, sourced as bash-completion sources it, asked for each word
# on a fixture folder, in the C locale and in a UTF-8 one:
#   completion_test.sh COMPLETION_FILE FOLDER
set -u
# shellcheck source=/dev/null
source "$1"
cd "$2" || exit 1
failed=0
passed=0
l35=$(printf "%035d" 0 | tr 0 L)  # a 35-letter name: with .LST, 39 bytes
a17=$(printf 'Å%.0s' $(seq 17))   # 17 letters of two bytes: with .LST, 38 bytes

# Stands in for bash's own, which works only while bash completes a word:
# records the options the completion asks for.
compopt() { options_asked="$1 $2"; }

# expect WANTED WORD...: the words of the command line, the last one being
# completed, and what the completion must offer, sorted, one space after each;
# a completed folder asks for no space after it, anything else does not.
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  options_asked=""
  _sornel
  local got="" nospace=no
  [ ${#COMPREPLY[@]} -gt 0 ] && got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  [ "$options_asked" = "-o nospace" ] && nospace=yes
  local want_nospace=no
  [[ ${#COMPREPLY[@]} -eq 1 && $want == */\  ]] && want_nospace=yes
  if [ "$got" = "$want" ] && [ "$nospace" = "$want_nospace" ]; then
    passed=$((passed + 1))
  else
    echo "LC_ALL=$LC_ALL sornel ${COMP_WORDS[*]:1}<Tab>: offered '$got' (no space after: $nospace), wanted '$want' (no space after: $want_nospace)"
    failed=$((failed + 1))
  fi
}

for locale in C C.UTF-8; do
  export LC_ALL=$locale
  expect "BLINK Blink.X/ FOLDER.LST/ $l35 PROG a.b.LST prog2.lst sub/ $a17 " sornel ""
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
  # Nothing the tool cannot take: a name or a folder with a space, a listing
  # name of 40 bytes (36 letters and .LST; 18 of two bytes and .LST),
  # whatever the locale counts as a letter; 35 letters and .LST are 39.
  expect "" sornel M
  expect "$l35 " sornel L
  expect "$a17 " sornel Å
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
