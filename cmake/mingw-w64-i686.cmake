# Cross build of a static sornel.exe for 32-bit Windows with MinGW-w64
# (Debian: g++-mingw-w64-i686-posix):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
# Every 32-bit Windows still in use runs on a processor with SSE2: the exe
# takes the reader's vector scan. Windows keeps the stack 4-byte aligned, so
# a function that needs 16 realigns its own.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
