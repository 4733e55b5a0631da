#!/usr/bin/env bash
# Windows ZIPs: their files, CR LF text, the version resource, stripped exes without a link time, at most 64 KB, and each entry's mode and MS-DOS attributes.
# needs: cmake g++ make python3 unzip strings file gzip groff dpkg-deb dpkg-shlibdeps x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
packages_built
for kind in win64 win32; do
  zip=build/packages/sornel-$version-$kind.zip
  list=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
  echo "$list"
  top=sornel-$version-$kind
  [ "$list" = "$top/ $top/DEMO.LST $top/LICENSE.txt $top/README.txt $top/sornel.exe $top/sornel.txt " ]
  for text in DEMO.LST LICENSE.txt README.txt sornel.txt; do
    unzip -p "$zip" "$top/$text" | python3 -c 'import sys; d = sys.stdin.buffer.read(); sys.exit(d.count(b"\n") != d.count(b"\r\n") or not d)'
  done
  # Read whole into a variable: grep -q closing the pipe early would end
  # strings with SIGPIPE, which pipefail takes for a failure.
  resource=$(strings -el "build/$kind/sornel.exe")
  [ "$(grep -A1 -x -E 'FileVersion|ProductVersion' <<< "$resource" | grep -cx "$version")" = 2 ]
  for field in ProductName LegalCopyright OriginalFilename; do
    grep -qx "$field" <<< "$resource"
  done
  # Stripped, and no link time in the header.
  objdump=${kind/win64/x86_64}
  objdump=${objdump/win32/i686}-w64-mingw32-objdump
  headers=$("$objdump" -h -p "build/$kind/sornel.exe")
  grep -q 'Resource Directory \[.rsrc\]' <<< "$headers"
  ! grep -q -E ' \.(debug_|comment)' <<< "$headers" || { echo "$kind: sornel.exe not stripped"; exit 1; }
  grep -q -E '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<< "$headers" ||
    { echo "$kind: sornel.exe has a link time"; exit 1; }
  size=$(stat -c %s "build/$kind/sornel.exe")
  echo "$kind: sornel.exe $size bytes"
  [ "$size" -le 65536 ] || { echo "$kind: sornel.exe is over 64 KB"; exit 1; }
  # Each entry as any file is, whatever the umask: the folder 0755 and
  # marked a folder for MS-DOS, the exe 0755, the text 0644.
  python3 - "$zip" "$top" <<'PY'
import sys, zipfile
path, top = sys.argv[1:]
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
if wrong:
    sys.exit("\n".join(wrong))
PY
done
