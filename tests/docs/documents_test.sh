#!/usr/bin/env bash
# What users read, held to what the tool does: the loops and the build-script
# line of README.md and the manual page, run as written against the built
# tool; their status tables, each status made by a real run; the banner's
# length; and one promise of what is removed, in every text that makes it.
#   documents_test.sh SOURCE_FOLDER TOOL BUILT_MANUAL
set -u
source_folder=$1
tool=$2
built_manual=$3
failed=0
fail() { echo "$*"; failed=$((failed + 1)); }

# The text of a file with its lines joined, roff's escapes and requests out.
flat() { sed -e 's/\\-/-/g; s/\\e/\\/g; s/\\(lq/"/g; s/\\(rq/"/g; s/\\%//g' -e '/^\.\(B\|I\|R\)/s/^\.[A-Z]* //' "$1" | tr '\n' ' ' | tr -s ' '; }

promise="without the page headers that follow its form feeds (each with the two lines after it; the first page's header stays), column headings, and macro lines that begin with 24 blank columns"
caveat="MPASM 3.x to 5.x indent their macro lines by 26, so those stay"
for text in README.md doc/sornel.1 doc/windows-readme.txt doc/windows-manual.txt cmake/debian-package.cmake; do
  words=$(flat "$source_folder/$text")
  [[ $words == *"$promise"* ]] || fail "$text does not say: $promise"
  [[ $words == *"$caveat"* ]] || fail "$text does not say: $caveat"
done

# The one line of a text that begins, once its indent is gone, with start.
line_of() { sed -n "s/^ *\($2.*\)$/\1/p" "$1" | head -n 1 | sed 's/\\-/-/g; s/\\e/\\/g'; }

# A folder of four listings, the third of which is not cleaned (LF line
# ends), one named with a second dot, with the tool on the PATH.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$tool" "$work/bin/sornel"
export PATH="$work/bin:$PATH"
four_listings() {
  local ext=${1:-LST}
  rm -rf "$work/listings" && mkdir "$work/listings"
  printf 'kept\r\nLOC  OBJECT CODE\r\n' > "$work/listings/a.$ext"
  printf 'kept\r\n' > "$work/listings/b.v2.$ext"
  printf 'kept\nLOC  OBJECT CODE\n' > "$work/listings/c.$ext"
  printf 'kept\r\n' > "$work/listings/d.$ext"
}

# Each loop pasted at an interactive shell, bash and a POSIX sh (dash), on
# listings named .LST and on listings named .lst, as MPLAB X names them:
# the shell goes on, the loop names the listing that failed with its status
# and message, and cleans every listing before it, by its whole name.
for text in README.md doc/sornel.1; do
  loop=$(line_of "$source_folder/$text" '(for f in \*\.\[Ll\]\[Ss\]\[Tt\]; do ')
  [ -n "$loop" ] || { fail "$text shows no loop over the listings, .LST and .lst"; continue; }
  for shell in "bash --norc -i" "dash -i"; do
    for ext in LST lst; do
      four_listings "$ext"
      said=$(cd "$work/listings" && printf '%s\necho "status $?, and the shell goes on"\n' "$loop" |
        HOME=$work ENV=/dev/null $shell 2> /dev/null)
      wanted="c.$ext: status 5: Listing (.LST) file has no CR line ends
status 5, and the shell goes on"
      [ "$said" = "$wanted" ] || fail "$text, in $shell on .$ext: the loop said '$said', not '$wanted'"
      [ -e "$work/listings/a.FIX" ] && [ -e "$work/listings/b.FIX" ] && [ ! -e "$work/listings/d.FIX" ] ||
        fail "$text, in $shell on .$ext: the loop did not clean what came before the failing listing, and stop there"
    done
  done
done

script=$(line_of "$source_folder/doc/sornel.1" 'sornel PROG > sornel.log')
[ -n "$script" ] || fail "the manual page shows no build-script line"
four_listings
said=$(cd "$work/listings" && bash -c "$script" 2>&1)
[ $? = 1 ] && [ "$said" = "sornel ended with status 2: see sornel.log" ] ||
  fail "the manual's build-script line said '$said'"
grep -q "Listing (.LST) file not found" "$work/listings/sornel.log" ||
  fail "the manual's build-script line kept no messages in sornel.log"

# Each status, made by a real run in a folder of its own; the run's status
# and what it printed after the banner, into status and said.
run_case() {
  rm -rf "$work/case" && mkdir "$work/case"
  local word
  word=$(cd "$work/case" && sh "$source_folder/tests/docs/status_case.sh" "$1")
  local words=($word)
  (cd "$work/case" && sornel "${words[@]}" > "$work/said")
  status=$?
  said=$(tr -d '\r\a' < "$work/said" | sed '1,/^Loading .LST file\.\.\.$/d' | sed '/^$/d; s/ *$//')
}
# README's table: "| status | meaning | what follows |", the last in backticks.
while IFS='|' read -r _ number _ follows _; do
  number=${number// /}
  [[ $number =~ ^[0-9]$ ]] || continue
  run_case "$number"
  message=$(sed -n 's/.*`\(.*\)`.*/\1/p' <<< "$follows" | sed 's/ *$//')
  [ "$status" = "$number" ] || fail "README.md: the run for status $number ended with $status"
  [ "$said" = "$message" ] || fail "README.md, status $number: the run said '$said', the table '$message'"
done < <(grep -E '^\| [0-9] \|' "$source_folder/README.md")
# The manual's EXIT STATUS: ".B N", then the text up to the next paragraph.
for number in 0 1 2 3 4 5; do
  row=$(sed -n "/^\.SH EXIT STATUS/,/^\.SH /p" "$source_folder/doc/sornel.1" |
    sed -n "/^\.B $number\$/,/^\.\(TP\|PP\)/p" | sed '1d;$d')
  [ -n "$row" ] || { fail "the manual gives no status $number"; continue; }
  run_case "$number"
  message=$(sed -n 's/.*\\(lq "\(.*\)" \\(rq.*/\1/p' <<< "$row" | sed 's/\\%//g')
  [ "$status" = "$number" ] || fail "the manual: the run for status $number ended with $status"
  [ "$said" = "$message" ] || fail "the manual, status $number: the run said '$said', the page '$message'"
done
# What status 5 leaves, as both say: an empty .FIX.
run_case 5
[ -f "$work/case/N.FIX" ] && [ ! -s "$work/case/N.FIX" ] || fail "status 5 left no empty .FIX"
[[ $(flat "$source_folder/doc/sornel.1") == *"after status 5 an empty .B .FIX"* ||
   $(flat "$source_folder/doc/sornel.1") == *"after status 5 an empty"* ]] ||
  fail "the manual does not say that status 5 leaves an empty .FIX"
# The banner's length, as README gives it.
banner=$(cd "$work" && sornel | tr -d '\r' | sed '/^No input listing/,$d' | wc -l)
grep -q "a banner of $banner lines" "$source_folder/README.md" ||
  fail "README.md does not give the banner's $banner lines"

# The banner's own lines, beneath the fixed ones, held to a real run: the
# first page's header stays, a macro line of exactly 24 blank columns goes
# and one of 26 stays, and a line keeps 132 bytes.
own=$(cd "$work" && sornel | tr -d '\r' | sed -n '10,11p' | tr '\n' ' ')
for claim in "page headers after a form feed (the first page's stays)" \
  "macro lines of exactly 24 blank columns" "Lines keep 132 bytes"; do
  [[ $own == *"$claim"* ]] || fail "the banner's own lines do not say: $claim"
done
rm -rf "$work/case" && mkdir "$work/case"
long=$(printf '%0140d' 0)
printf '%s\r\n' "MPASM 5.51  PROG.ASM  Page 1" "" "LOC  OBJECT CODE     LINE SOURCE TEXT" \
  "                        M  movlw 1" "                          M  movlw 2" "$long" \
  $'\fMPASM 5.51  PROG.ASM  Page 2' "" "" "kept" > "$work/case/P.LST"
(cd "$work/case" && sornel P > /dev/null)
printf '%s\r\n' "MPASM 5.51  PROG.ASM  Page 1" "" "                          M  movlw 2" \
  "${long:0:132}" "kept" > "$work/wanted"
cmp -s "$work/case/P.FIX" "$work/wanted" ||
  fail "the banner's own lines are not what a run does: P.FIX is $(od -c "$work/case/P.FIX" | head -n 20)"

# The built manual's footer: the whole version, as README says.
version=$(sed -n 's/^project(sornel VERSION \([0-9.]*\) .*/\1/p' "$source_folder/CMakeLists.txt")
grep -q "^\.TH SORNEL 1 [0-9-]* \"Sornel $version\"" "$built_manual" ||
  fail "the built manual's footer does not give the whole version, $version"

[ "$failed" = 0 ] && echo "the loops, the status tables, the banner, the footer and the promise hold"
[ "$failed" = 0 ]
