#!/usr/bin/env bash
# Builds: native (with compile commands), Windows 64-bit and 32-bit, and the packages, with their checksums.
# needs: cmake g++ make dpkg-deb dpkg-shlibdeps file gzip groff python3 strings x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix /usr/include/gtest/gtest.h
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
windows_build win64
windows_build win32
packages_built
