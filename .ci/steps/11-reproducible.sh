#!/usr/bin/env bash
# Reproducible: the same packages from a clone, from one under umask 077 with another time zone and locale, and from a git archive unpacked in another repository.
# needs: git cmake g++ make dpkg-deb dpkg-shlibdeps file gzip groff python3 x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
packages_built
reproduce=/tmp/sornel-reproduce
rm -rf "$reproduce"
mkdir -p "$reproduce/archive"
git clone -q . "$reproduce/clone"
(umask 077 && git clone -q . "$reproduce/umask077")
git archive HEAD | tar -x -C "$reproduce/archive"
# Inside a repository of its own, whose commit dates nothing of the packages.
(cd "$reproduce/archive" && git init -q && git -c user.name=other -c user.email=other@example.org \
  commit -q --allow-empty --date=2001-02-03T04:05:06 -m other)
packages_of() {  # packages_of COPY [VARIABLE=VALUE ...]: make packages in that copy
  local copy=$1
  shift
  (cd "$reproduce/$copy" && env "$@" make packages > "$reproduce/$copy.log" 2>&1) ||
    { tail -n 40 "$reproduce/$copy.log"; exit 1; }
  echo "$copy:"
  cat "$reproduce/$copy/build/packages/SHA256SUMS"
}
packages_of clone
(umask 077 && packages_of umask077 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8)
packages_of archive
for copy in clone umask077 archive; do
  if ! cmp -s build/packages/SHA256SUMS "$reproduce/$copy/build/packages/SHA256SUMS"; then
    have diffoscope || apt-get install -y --no-install-recommends diffoscope > /dev/null
    for package in $(awk '{ print $2 }' build/packages/SHA256SUMS); do
      diffoscope build/packages/"$package" "$reproduce/$copy/build/packages/$package" || true
    done
    exit 1
  fi
done
rm -rf "$reproduce"
