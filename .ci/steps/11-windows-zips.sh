#!/usr/bin/env bash
# Windows ZIPs: their files, CR LF text, the version resource, stripped exes without a link time, at most 64 KB, each entry's mode, MS-DOS attributes and the release's date; ZIPs spoilt in each of four ways refused.
# needs: cmake g++ make python3 unzip strings x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# The release's date, as the first entry of NEWS.md gives it, which dates
# every entry: "YYYY MM DD HH MM SS" in UTC.
release_date=$(date -u -d "$(sed -n '1,/^## / s/^## [^ ]* (\(.*\))$/\1/p' NEWS.md)" '+%Y %m %d %H %M %S')

# check_zip ZIP KIND
check_zip() {
  local zip=$1 kind=$2 top=sornel-$version-$2 list exe resource objdump headers size text
  list=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
  echo "$list"
  [ "$list" = "$top/ $top/DEMO.LST $top/LICENSE.txt $top/README.txt $top/sornel.exe $top/sornel.txt " ] ||
    { echo "$zip: other files"; return 1; }
  for text in DEMO.LST LICENSE.txt README.txt sornel.txt; do
    unzip -p "$zip" "$top/$text" | python3 -c 'import sys; d = sys.stdin.buffer.read(); sys.exit(d.count(b"\n") != d.count(b"\r\n") or not d)' ||
      { echo "$zip: $text is not Windows text"; return 1; }
  done
  exe=$CI_WORK/$kind-sornel.exe
  unzip -p "$zip" "$top/sornel.exe" > "$exe"
  # Read whole into a variable: grep -q closing the pipe early would end
  # strings with SIGPIPE, which pipefail takes for a failure.
  resource=$(strings -el "$exe")
  [ "$(grep -A1 -x -E 'FileVersion|ProductVersion' <<< "$resource" | grep -cx "$version")" = 2 ] ||
    { echo "$zip: no version $version in the resource"; return 1; }
  for field in ProductName LegalCopyright OriginalFilename; do
    grep -qx "$field" <<< "$resource" || { echo "$zip: no $field in the resource"; return 1; }
  done
  # Stripped, and no link time in the header.
  objdump=${kind/win64/x86_64}
  objdump=${objdump/win32/i686}-w64-mingw32-objdump
  headers=$("$objdump" -h -p "$exe")
  grep -q 'Resource Directory \[.rsrc\]' <<< "$headers" || { echo "$zip: no resource"; return 1; }
  ! grep -q -E ' \.(debug_|comment)' <<< "$headers" || { echo "$zip: sornel.exe not stripped"; return 1; }
  grep -q -E '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<< "$headers" ||
    { echo "$zip: sornel.exe has a link time"; return 1; }
  size=$(stat -c %s "$exe")
  echo "$kind: sornel.exe $size bytes"
  [ "$size" -le 65536 ] || { echo "$zip: sornel.exe is over 64 KB"; return 1; }
  # Each entry as any file is, whatever the umask: the folder 0755 and
  # marked a folder for MS-DOS, the exe 0755, the text 0644; each dated
  # the release (ZIP times go by two seconds).
  python3 - "$zip" "$top" "$release_date" <<'PY'
import sys, zipfile
path, top, release = sys.argv[1:]
date = tuple(int(part) for part in release.split())
date = date[:5] + (date[5] - date[5] % 2,)
wrong = []
for entry in zipfile.ZipFile(path).infolist():
    mode, dos = entry.external_attr >> 16, entry.external_attr & 0xFFFF
    if entry.filename == top + "/":
        wanted = (0o40755, 0x10)
    elif entry.filename.endswith(".exe"):
        wanted = (0o100755, 0)
    else:
        wanted = (0o100644, 0)
    if (mode, dos) != wanted:
        wrong.append("%s: mode %o, MS-DOS attributes %#x; wanted %o, %#x"
                     % (entry.filename, mode, dos, wanted[0], wanted[1]))
    if entry.date_time != date:
        wrong.append("%s: dated %s, not the release's %s" % (entry.filename, entry.date_time, date))
if wrong:
    sys.exit("\n".join(wrong))
PY
}
if [ "${1:-}" = --check ]; then check_zip "$2" "$3"; exit; fi

zips_built
for kind in win64 win32; do
  check_zip "build/$kind/sornel-$version-$kind.zip" "$kind"
done
# The check itself: ZIPs whose exe is 0644, dated 1980, whose manual has
# LF line ends, or whose exe has a link time, are refused.
for spoil in mode date lf link-time; do
  python3 - "build/win64/sornel-$version-win64.zip" "$CI_WORK/spoilt.zip" "$spoil" <<'PY'
import sys, zipfile
source, target, spoil = sys.argv[1:]
with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w") as new:
    for entry in old.infolist():
        data = old.read(entry)
        if spoil == "mode" and entry.filename.endswith(".exe"):
            entry.external_attr = 0o100644 << 16
        if spoil == "date":
            entry.date_time = (1980, 1, 1, 0, 0, 0)
        if spoil == "lf" and entry.filename.endswith("/sornel.txt"):
            data = data.replace(b"\r\n", b"\n")
        if spoil == "link-time" and entry.filename.endswith(".exe"):
            # The PE header's TimeDateStamp, 8 bytes into it.
            pe = int.from_bytes(data[0x3C:0x40], "little")
            data = data[:pe + 8] + (1767225600).to_bytes(4, "little") + data[pe + 12:]
        new.writestr(entry, data)
PY
  ! bash "$this_step" --check "$CI_WORK/spoilt.zip" win64 > /dev/null 2>&1 ||
    { echo "the ZIP check let a ZIP with a spoilt $spoil pass"; exit 1; }
done
echo "the ZIPs pass; spoilt ones are refused"
