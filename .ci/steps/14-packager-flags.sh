#!/usr/bin/env bash
# A packager's flags are kept: builds and tests with Debian's own and with -D_FORTIFY_SOURCE=3; make deb and make packages under Debian's exported flags and umask 077, with a contact, the .deb clean under lintian.
# needs: cmake g++ make dpkg-buildflags dpkg-deb dpkg-shlibdeps lintian file gzip python3 x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
(
  eval "$(dpkg-buildflags --export=sh)"
  cmake -S . -B build-debian -DCMAKE_BUILD_TYPE=None -DSORNEL_WERROR=ON > /dev/null
  cmake --build build-debian -j "$jobs"
  cd build-debian && ctest --output-on-failure -j "$jobs" > ctest.log || { cat ctest.log; exit 1; }
  tail -n 3 ctest.log
)
cmake -S . -B build-fortify3 -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON \
  "-DCMAKE_CXX_FLAGS=-O2 -D_FORTIFY_SOURCE=3" > /dev/null
cmake --build build-fortify3 -j "$jobs"
(cd build-fortify3 && ctest --output-on-failure -j "$jobs" > ctest.log || { cat ctest.log; exit 1; }
  tail -n 3 ctest.log)
(
  umask 077
  eval "$(dpkg-buildflags --export=sh)"
  rm -rf build-packager
  make BUILD_DIR=build-packager deb SORNEL_CONTACT='Sornel CI <ci@example.org>' > "$CI_WORK/build-packager.log" 2>&1 ||
    { tail -n 40 "$CI_WORK/build-packager.log"; exit 1; }
  deb=build-packager/packages/sornel_${version}_amd64.deb
  # With a contact, lintian finds nothing but what README explains.
  bash "$ci_top/.ci/steps/10-debian-package.sh" --lintian "$deb" hardening-no-fortify-functions
  make BUILD_DIR=build-packager packages SORNEL_CONTACT='Sornel CI <ci@example.org>' \
    >> "$CI_WORK/build-packager.log" 2>&1 || { tail -n 40 "$CI_WORK/build-packager.log"; exit 1; }
  modes=$(stat -c '%a %n' build-packager/packages/*)
  echo "$modes"
  ! grep -v '^644 ' <<< "$modes" || { echo "a package or SHA256SUMS is not 0644"; exit 1; }
)
