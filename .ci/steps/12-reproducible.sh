#!/usr/bin/env bash
# Reproducible: the same packages from copies of the work tree, made at once: one as a clone has it, one under umask 077 with another time zone and locale, one inside another repository, and one on a tmpfs.
# needs: git cmake g++ make dpkg-deb dpkg-shlibdeps file gzip python3 x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix diffoscope unshare
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
packages_built
reproduce=$CI_WORK/reproduce
mkdir -p "$reproduce/copy" "$reproduce/umask077" "$reproduce/archive"
work_tree_archive > "$reproduce/tree.tar"
tar -x -f "$reproduce/tree.tar" -C "$reproduce/copy"
# As a checkout under umask 077 makes its files, whoever unpacks.
(umask 077 && tar -x --no-same-permissions -f "$reproduce/tree.tar" -C "$reproduce/umask077")
tar -x -f "$reproduce/tree.tar" -C "$reproduce/archive"
# Inside a repository of its own, whose commit dates nothing of the packages.
(cd "$reproduce/archive" && git init -q && git -c user.name=other -c user.email=other@example.org \
  commit -q --allow-empty --date=2001-02-03T04:05:06 -m other)
packages_of() {  # packages_of COPY [VARIABLE=VALUE ...]: make packages in that copy
  local copy=$1
  shift
  (cd "$reproduce/$copy" && env "$@" make packages > "$reproduce/$copy.log" 2>&1) ||
    { tail -n 40 "$reproduce/$copy.log"; return 1; }
}
copies=(copy umask077 archive)
pids=()
packages_of copy & pids+=($!)
(umask 077 && packages_of umask077 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8) & pids+=($!)
packages_of archive & pids+=($!)
# A copy on a tmpfs, as Debian 13 has /tmp, in a mount namespace of its
# own; its packages come out before the tmpfs goes.
if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2> /dev/null; then
  copies+=(tmpfs)
  mkdir "$reproduce/tmpfs" "$reproduce/tmpfs-mount"
  unshare -m --propagation private sh -c '
    mount -t tmpfs tmpfs "$1/tmpfs-mount" && tar -x -f "$1/tree.tar" -C "$1/tmpfs-mount" &&
      cd "$1/tmpfs-mount" && make packages > "$1/tmpfs.log" 2>&1 &&
      mkdir -p "$1/tmpfs/build" && cp -r build/packages "$1/tmpfs/build/"
  ' sh "$reproduce" || { tail -n 40 "$reproduce/tmpfs.log"; exit 1; } &
  pids+=($!)
else
  echo "no copy on a tmpfs: mounting one in a namespace of its own needs root and a root that is a mount point"
fi
for pid in "${pids[@]}"; do wait "$pid"; done
for copy in "${copies[@]}"; do
  echo "$copy:"
  cat "$reproduce/$copy/build/packages/SHA256SUMS"
done
status=0
for copy in "${copies[@]}"; do
  cmp -s build/packages/SHA256SUMS "$reproduce/$copy/build/packages/SHA256SUMS" && continue
  status=1
  echo "the packages from $copy differ from build/packages:"
  for package in $(awk '{ print $2 }' build/packages/SHA256SUMS); do
    diffoscope build/packages/"$package" "$reproduce/$copy/build/packages/$package" || true
  done
done
exit "$status"
