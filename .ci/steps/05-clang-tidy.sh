#!/usr/bin/env bash
# clang-tidy: the sources as the native build compiles them, and the Windows layer as MinGW does.
# needs: git cmake g++ make clang-tidy x86_64-w64-mingw32-g++-posix
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
# Configuring writes all it reads: the compile commands and version.h.
native_configured
windows_configured win64
# Every source of every folder, found by pattern so that no new room is
# missed, but the Windows layer, parsed below as MinGW compiles it.
mapfile -t sources < <(git ls-files 'src/*.cpp' | grep -v '^src/platform/windows_')
clang-tidy -p build --quiet "${sources[@]}"
# The Windows layer, parsed as MinGW compiles it: its C++ and Win32 headers.
mingw_includes=()
while read -r dir; do
  case "$dir" in */include/c++* | */mingw32/include) mingw_includes+=("--extra-arg=-isystem$dir") ;; esac
done < <(x86_64-w64-mingw32-g++-posix -E -x c++ -v - < /dev/null 2>&1 | grep '^ /')
clang-tidy -p build/win64 --quiet --extra-arg=--target=x86_64-w64-mingw32 \
  "${mingw_includes[@]}" src/platform/windows_platform.cpp
