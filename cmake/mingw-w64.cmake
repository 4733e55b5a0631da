# What both MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and the compilers' triple first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The host's flags are for the host's compiler and linker (a packager's
# CXXFLAGS, CPPFLAGS and LDFLAGS, say): a Windows build takes
# MINGW_CXXFLAGS and MINGW_LDFLAGS instead, or none.
set(ENV{CFLAGS} "")
set(ENV{CPPFLAGS} "")
set(ENV{CXXFLAGS} "$ENV{MINGW_CXXFLAGS}")
set(ENV{LDFLAGS} "$ENV{MINGW_LDFLAGS}")
