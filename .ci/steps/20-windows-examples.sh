#!/usr/bin/env bash
# The Windows texts' examples, under Wine, from the ZIP unpacked at C:\Tools: the first run, the MPLAB X post-build line, the code page of a .bat, and each status the texts give, made by a real run.
# needs: cmake g++ make unzip python3 x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix /usr/lib/wine/wine64
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
zips_built
wine_prefix wine64 examples
wine=/usr/lib/wine/wine64
tools=$WINEPREFIX/drive_c/Tools
rm -rf "$tools"
unzip -q -j "build/win64/sornel-$version-win64.zip" -d "$tools"
readme=$tools/README.txt
manual=$tools/sornel.txt
# The one line of a text that begins, once its indent is gone, with start.
line_of() { tr -d '\r' < "$1" | sed -n "s/^ *\($2.*\)$/\1/p" | head -n 1; }
# Wine now and then fails to start a program before it runs ("failed to
# map the shared user data": status 1, nothing written) or ends one with
# SIGKILL; such a start did nothing, and is made again, by the tests' one
# rule: as many times as their kWineRetries, read here. What the last start
# wrote to standard error is kept.
wine_retries=$(sed -n 's/^constexpr int kWineRetries = \([0-9]*\);$/\1/p' tests/e2e/end_to_end.h)
[ -n "$wine_retries" ] || { echo "no kWineRetries in tests/e2e/end_to_end.h"; exit 1; }
wine_err=$CI_WORK/wine.err
wine_run() {
  local out=$CI_WORK/wine.out attempt status
  for attempt in $(seq 0 "$wine_retries"); do
    status=0
    "$wine" "$@" > "$out" 2> "$wine_err" || status=$?
    if [ "$status" != 137 ] && { [ "$status" != 1 ] || [ -s "$out" ]; }; then break; fi
    echo "Wine failed to start $* (status $status), try $attempt" >&2
  done
  cat "$out"
  return "$status"
}
# Runs COMMAND... under Wine in FOLDER; fails, saying what, unless its
# status is WANT ("0", "2", "not 0").
expect_status() {
  local want=$1 folder=$2 status=0
  shift 2
  (cd "$folder" && wine_run "$@" > /dev/null) || status=$?
  case $want in
    "not 0") [ "$status" != 0 ] && return 0 ;;
    *) [ "$status" = "$want" ] && return 0 ;;
  esac
  echo "$* in $folder: status $status, not $want; its standard error:"
  tail -n 5 "$wine_err"
  return 1
}

# The first run, in the ZIP's own folder, on its DEMO.LST.
first=$(line_of "$readme" 'C:\\Tools\\sornel DEMO')
[ "$first" = 'C:\Tools\sornel DEMO' ]
expect_status 0 "$tools" cmd /c "$first"
cmp "$tools/DEMO.FIX" tests/fixtures/DEMO.FIX
echo "README.txt's first run: cleaned"

# The post-build line, in the project's folder, as MPLAB X runs it: the
# listing cleaned beside it, and a missing one failing the build.
project=$CI_WORK/examples/Blink.X
mkdir -p "$project/build/default/production"
cp examples/DEMO.LST "$project/build/default/production/main.lst"
for text in "$readme" "$manual"; do
  post_build=$(line_of "$text" 'C:\\Tools\\sornel.exe build')
  [ -n "$post_build" ] || { echo "$text shows no post-build line"; exit 1; }
  rm -f "$project/build/default/production/main.FIX"
  expect_status 0 "$project" cmd /c "$post_build"
  cmp "$project/build/default/production/main.FIX" tests/fixtures/DEMO.FIX
  mv "$project/build/default/production/main.lst" "$project/build/default/production/main.old"
  expect_status "not 0" "$project" cmd /c "$post_build"
  mv "$project/build/default/production/main.old" "$project/build/default/production/main.lst"
done
echo "the post-build line: cleans, and fails the build on a missing listing"

# The status a text's prose gives after words (a sed pattern): "(status N)".
prose_status() { tr -d '\r' < "$1" | tr '\n' ' ' | tr -s ' ' | sed -n "s/.*$2 (status \([0-9]\)).*/\1/p"; }

# What the texts say of a .bat's code page: a name in other letters typed
# into one saved as UTF-8 is not found (the status each gives); a for loop
# finds the listing.
letters=$CI_WORK/letters && mkdir "$letters"
printf 'kept\r\n' > "$letters/Łódź.LST"
printf 'C:\\Tools\\sornel Łódź > nul\r\nexit %%errorlevel%%\r\n' > "$letters/typed.bat"
for text in "$readme" "$manual"; do
  said=$(prose_status "$text" 'comes out as other bytes and is not found')
  [ -n "$said" ] || { echo "$text gives no status for a name typed into a UTF-8 .bat"; exit 1; }
  expect_status "$said" "$letters" cmd /c typed.bat
done
expect_status 0 "$letters" cmd /c 'for %f in (*.LST) do @C:\Tools\sornel %f > nul'
[ -e "$letters/Łódź.FIX" ]
echo "a .bat's code page: as the texts say"

# What README.txt says of a .FIX marked read-only: not replaced, with the
# status it gives.
said=$(prose_status "$readme" 'A .FIX marked read-only is not replaced')
[ -n "$said" ] || { echo "README.txt gives no status for a read-only .FIX"; exit 1; }
kept=$CI_WORK/read-only && mkdir "$kept"
cp examples/DEMO.LST "$kept/"
printf 'older\r\n' > "$kept/DEMO.FIX"
chmod 0444 "$kept/DEMO.FIX"
expect_status "$said" "$kept" cmd /c 'C:\Tools\sornel DEMO'
[ "$(cat "$kept/DEMO.FIX")" = $'older\r' ] || { echo "the read-only .FIX was replaced"; exit 1; }
rm -rf "$kept"
echo "a read-only .FIX: as README.txt says"
rm -rf "$(dirname "$project")" "$letters"

# Each status row of README.txt and sornel.txt: the tool ends with that
# status in the case the row names, and what it says is the row's message.
statuses=$CI_WORK/statuses
mkdir "$statuses"
python3 - "$wine_retries" "$wine" "$tools/sornel.exe" "$statuses" "$PWD/tests/docs/status_case.sh" "$readme" "$manual" <<'PY'
import os, re, subprocess, sys
retries, wine, exe, folder, maker, *texts = sys.argv[1:]
os.chdir(folder)

def run(words, folder):
    # A start that Wine failed (status 1 and nothing written, or SIGKILL)
    # is made again, as wine_run makes it.
    for _ in range(1 + int(retries)):
        done = subprocess.run([wine, exe, *words], cwd=folder, capture_output=True)
        if done.returncode != -9 and (done.returncode != 1 or done.stdout):
            break
    said = done.stdout.split(b"Loading .LST file...\r\n", 1)[-1]
    return done.returncode, " ".join(said.decode().replace("\a", "").split())

def case(status):
    # A folder of its own a case, made by the tests' own maker of cases.
    folder = "case-%d-%d" % (status, len(os.listdir(".")))
    os.mkdir(folder)
    words = subprocess.run(["sh", maker, str(status)], cwd=folder, check=True,
                           capture_output=True, text=True).stdout.split()
    return run(words, folder)

wrong = []
for text in texts:
    rows, current = {}, None
    for line in open(text, encoding="utf-8").read().replace("\r", "").split("\n"):
        row = re.match(r"^ {4}([0-5]) {2,3}(.*)$", line)
        if row:
            current = int(row.group(1))
            rows[current] = row.group(2)
        elif current is not None and line.startswith("       ") and line.strip():
            rows[current] += " " + line.strip()
        else:
            current = None
    if sorted(rows) != list(range(6)):
        wrong.append("%s: status rows %s, not 0 to 5" % (text, sorted(rows)))
    for status, row in sorted(rows.items()):
        got, said = case(status)
        row = " ".join(row.replace('"', "").split())
        if got != status or (said and said not in row):
            wrong.append("%s, status %d: the run ended with %d and said %r; the row: %s"
                         % (os.path.basename(text), status, got, said, row))
if wrong:
    sys.exit("\n".join(wrong))
PY
echo "each status row of the Windows texts: made by a real run, with its message"
