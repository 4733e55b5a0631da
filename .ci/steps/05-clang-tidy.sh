#!/usr/bin/env bash
# clang-tidy: the sources as the native build compiles them, and the Windows layer as MinGW does.
# needs: cmake g++ make clang-tidy x86_64-w64-mingw32-g++-posix
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
# Configuring writes all it reads: the compile commands and version.h.
native_configured
windows_configured win64
clang-tidy -p build --quiet src/main.cpp src/run/*.cpp src/filter/*.cpp src/failure/*.cpp \
  src/platform/new_file_name.cpp src/platform/terminal_table.cpp src/platform/linux_*.cpp
# The Windows layer, parsed as MinGW compiles it: its C++ and Win32 headers.
mingw_includes=()
while read -r dir; do
  case "$dir" in */include/c++* | */mingw32/include) mingw_includes+=("--extra-arg=-isystem$dir") ;; esac
done < <(x86_64-w64-mingw32-g++-posix -E -x c++ -v - < /dev/null 2>&1 | grep '^ /')
clang-tidy -p build/win64 --quiet --extra-arg=--target=x86_64-w64-mingw32 \
  "${mingw_includes[@]}" src/platform/windows_platform.cpp
