#!/usr/bin/env bash
# Debian package: its files and modes, Depends as dpkg-shlibdeps computes it, lintian, a stripped binary of the C library alone, at most 64 KB.
# needs: cmake g++ make dpkg-deb dpkg-shlibdeps lintian file gzip groff python3 x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
packages_built
deb=build/packages/sornel_${version}_amd64.deb
installed="./usr/bin/sornel ./usr/share/bash-completion/completions/sornel \
./usr/share/doc/sornel/changelog.gz ./usr/share/doc/sornel/copyright \
./usr/share/doc/sornel/examples/DEMO.LST ./usr/share/man/man1/sornel.1.gz "
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | tr '\n' ' ')
echo "$files"
[ "$files" = "$installed" ]
shlibdeps=$(mktemp -d)
mkdir -p "$shlibdeps/debian"
touch "$shlibdeps/debian/control"
binary=$PWD/build/deb/sornel
computed=$(cd "$shlibdeps" && dpkg-shlibdeps -O "$binary" 2> /dev/null | sed 's/^shlibs:Depends=//')
rm -rf "$shlibdeps"
echo "Depends: $(dpkg-deb -f "$deb" Depends) (dpkg-shlibdeps: $computed)"
[ "$(dpkg-deb -f "$deb" Depends)" = "$computed" ]
# Allowed until the project has a real address: the two tags that say it has
# none; and the one the README explains, hardening-no-fortify-functions.
lintian --fail-on none -I --pedantic "$deb" 2>&1 | grep -v 'running with root privileges'
findings=$(lintian --fail-on none -I --pedantic "$deb" 2>&1 | grep -E '^[EWIP]: ' |
  grep -v -E ': (malformed-contact|bogus-mail-host-in-debian-changelog|hardening-no-fortify-functions) ' ||
  true)
[ -z "$findings" ] || { echo "$findings"; exit 1; }
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
sections=$(readelf -S -W "$unpacked/usr/bin/sornel")
# No C++ runtime: the C library alone, and small.
needed=$(readelf -d "$unpacked/usr/bin/sornel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
size=$(stat -c %s "$unpacked/usr/bin/sornel")
echo "the .deb's binary: $size bytes, needs $needed"
[ "$needed" = "libc.so.6 " ] || { echo "the .deb's binary needs more than libc.so.6"; exit 1; }
[ "$size" -le 65536 ] || { echo "the .deb's binary is over 64 KB"; exit 1; }
# Every folder 0755, every file 0644 but the binary, 0755.
modes=$(dpkg-deb -c "$deb" | awk '{ print $1, $NF }' | grep -v -x -E 'drwxr-xr-x .*/|-rw-r--r-- .*|-rwxr-xr-x \./usr/bin/sornel' || true)
[ -z "$modes" ] || { echo "modes in the .deb: $modes"; exit 1; }
rm -rf "$unpacked"
! grep -q -E '\.(comment|debug_|symtab)' <<< "$sections" || { echo "the .deb's binary is not stripped"; exit 1; }
for built in build/sornel build/deb/sornel; do
  ! readelf -S -W "$built" | grep -q '\.comment' || { echo "$built has a .comment"; exit 1; }
done
