#!/usr/bin/env bash
# Debian package: its files and modes, Depends as dpkg-shlibdeps computes it, lintian, a stripped binary of the C library alone, at most 64 KB; a spoilt package refused.
# needs: cmake g++ make dpkg-deb dpkg-shlibdeps lintian file gzip readelf
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# lintian_findings DEB: what lintian reports, less the tags allowed (the
# arguments after DEB); fails when lintian itself cannot run.
lintian_findings() {
  local deb=$1 report allowed
  shift
  allowed=$(printf '|%s' "$@")
  report=$(lintian --fail-on none -I --pedantic "$deb" 2>&1) || { echo "lintian failed: $report"; return 1; }
  grep -v 'running with root privileges' <<< "$report" || true
  grep -E '^[EWIP]: ' <<< "$report" | grep -v -E ": (${allowed#|}) " > "$CI_WORK/findings" || true
  [ ! -s "$CI_WORK/findings" ] || { echo "lintian's findings:"; cat "$CI_WORK/findings"; return 1; }
}

# check_deb DEB: its files, modes, Depends, binary and lintian's findings.
check_deb() {
  local deb=$1 files unpacked computed needed size modes
  local installed="./usr/bin/sornel ./usr/share/bash-completion/completions/sornel \
./usr/share/doc/sornel/changelog.gz ./usr/share/doc/sornel/copyright \
./usr/share/doc/sornel/examples/DEMO.LST ./usr/share/man/man1/sornel.1.gz "
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | tr '\n' ' ')
  echo "$files"
  [ "$files" = "$installed" ] || { echo "the .deb holds other files"; return 1; }
  # Every folder 0755, every file 0644 but the binary, 0755.
  modes=$(dpkg-deb -c "$deb" | awk '{ print $1, $NF }' |
    grep -v -x -E 'drwxr-xr-x .*/|-rw-r--r-- \./usr/share/.*|-rwxr-xr-x \./usr/bin/sornel' || true)
  [ -z "$modes" ] || { echo "modes in the .deb: $modes"; return 1; }
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  mkdir -p "$unpacked/debian"
  touch "$unpacked/debian/control"
  computed=$(cd "$unpacked" && dpkg-shlibdeps -O usr/bin/sornel 2> /dev/null | sed 's/^shlibs:Depends=//')
  echo "Depends: $(dpkg-deb -f "$deb" Depends) (dpkg-shlibdeps: $computed)"
  [ "$(dpkg-deb -f "$deb" Depends)" = "$computed" ] || { echo "Depends is not what dpkg-shlibdeps computes"; return 1; }
  # No C++ runtime: the C library alone, and small, and stripped.
  needed=$(readelf -d "$unpacked/usr/bin/sornel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  size=$(stat -c %s "$unpacked/usr/bin/sornel")
  echo "the .deb's binary: $size bytes, needs $needed"
  [ "$needed" = "libc.so.6 " ] || { echo "the .deb's binary needs more than libc.so.6"; return 1; }
  [ "$size" -le 65536 ] || { echo "the .deb's binary is over 64 KB"; return 1; }
  ! readelf -S -W "$unpacked/usr/bin/sornel" | grep -q -E '\.(comment|debug_|symtab)' ||
    { echo "the .deb's binary is not stripped"; return 1; }
  rm -rf "$unpacked"
  # Allowed until the project has a real address: the two tags that say the
  # reserved one reaches no one; and the one HACKING.md explains,
  # hardening-no-fortify-functions.
  lintian_findings "$deb" bogus-mail-host bogus-mail-host-in-debian-changelog hardening-no-fortify-functions
}
case "${1:-}" in
  --check) check_deb "$2"; exit ;;
  --lintian) shift; lintian_findings "$@"; exit ;;
esac

deb_built
check_deb "build/packages/sornel_${version}_amd64.deb"
for built in build/sornel build/deb/sornel; do
  [ ! -e "$built" ] || ! readelf -S -W "$built" | grep -q '\.comment' || { echo "$built has a .comment"; exit 1; }
done
# The check itself: a package whose binary has lost its execute bits, and
# lintian on a path that is no package, are refused.
spoilt=$CI_WORK/spoilt-deb
dpkg-deb -R "build/packages/sornel_${version}_amd64.deb" "$spoilt"
chmod 0644 "$spoilt/usr/bin/sornel"
dpkg-deb --root-owner-group -b "$spoilt" "$spoilt.deb" > /dev/null
! bash "$this_step" --check "$spoilt.deb" > /dev/null 2>&1 || { echo "the package check let a spoilt .deb pass"; exit 1; }
! bash "$this_step" --lintian "$spoilt.missing.deb" > /dev/null 2>&1 || { echo "lintian's check passed with no package"; exit 1; }
echo "the package passes; a spoilt one is refused"
