#!/usr/bin/env bash
# A tmpfs for temporary files, as Debian 13 has /tmp: the end-to-end tests there, natively and under 64-bit Wine, side by side, with a Wine folder of its own.
# needs: cmake g++ make /usr/include/gtest/gtest.h x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64 unshare setfacl prlimit losetup chroot chattr
# alongside: yes
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
windows_build win64
wine_prefix wine64 tmpfs
[ "$(id -u)" = 0 ] || { echo "skipped: mounting a tmpfs needs root"; exit 0; }
# A root that is no mount point (a bare chroot) cannot be made private, and
# a tmpfs mounted without that would reach the namespace outside.
if ! said=$(unshare -m --propagation private true 2>&1); then
  echo "skipped: no mount namespace of its own here (unshare said: $said)"
  exit 0
fi
tmpfs=$CI_WORK/tmpfs
mkdir -m 1777 "$tmpfs"
# In a mount namespace of its own, so that the tmpfs goes when the tests
# end; the two runs side by side, each into a log of its own.
unshare -m --propagation private sh -c '
  mount -t tmpfs -o mode=1777 tmpfs "$1" || exit 1
  findmnt -n -o FSTYPE --target "$1"
  export TMPDIR=$1
  timeout --kill-after=30 1200 build/tests/sornel_e2e_tests > "$2/tmpfs-native.log" 2>&1 &
  native=$!
  SORNEL_E2E_COMMAND="/usr/lib/wine/wine64 $PWD/build/win64/sornel.exe" \
    timeout --kill-after=30 1200 build/tests/sornel_e2e_tests > "$2/tmpfs-wine64.log" 2>&1
  wine=$?
  wait "$native"
  native=$?
  echo "== natively: status $native"
  cat "$2/tmpfs-native.log"
  echo "== under wine64: status $wine"
  cat "$2/tmpfs-wine64.log"
  [ "$native" = 0 ] && [ "$wine" = 0 ]
' sh "$tmpfs" "$CI_WORK"
