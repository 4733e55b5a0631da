# What the CI steps share: the packages they need, installed when missing,
# and the builds they check, each made once a run and reused by the steps
# after it. Sourced by .ci/run and by each step.

ci_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ci_top" || exit 1
jobs=$(nproc)
# The project's one version, as the checks expect it in what is built.
version=$(sed -n 's/^project(sornel VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
short_version=${version%.*}
# Where a run records the builds it has made, so that no step makes one twice.
ci_made=${CI_MADE:-$(mktemp -d "${TMPDIR:-/tmp}/sornel-ci.XXXXXX")}
export CI_MADE=$ci_made

# The Debian package that brings each thing a step can need: a command, or a
# file named by its path.
package_of() {
  case "$1" in
    clang++) echo clang ;;
    groff) echo groff-base ;;
    dpkg-deb) echo dpkg ;;
    dpkg-shlibdeps | dpkg-buildflags) echo dpkg-dev ;;
    prlimit | losetup | unshare) echo util-linux ;;
    x86_64-w64-mingw32-g++-posix) echo g++-mingw-w64-x86-64-posix ;;
    i686-w64-mingw32-g++-posix) echo g++-mingw-w64-i686-posix ;;
    /usr/lib/wine/wine64) echo wine64 ;;
    /usr/lib/wine/wine) echo wine32:i386 ;;
    /usr/include/gtest/gtest.h) echo libgtest-dev ;;
    /usr/include/benchmark/benchmark.h) echo libbenchmark-dev ;;
    /usr/bin/time) echo time ;;
    libfuzzer) echo libclang-rt-dev ;;
    setfacl | getfacl) echo acl ;;
    chattr) echo e2fsprogs ;;
    chroot) echo coreutils ;;
    strings | objdump) echo binutils ;;
    *) echo "$1" ;;
  esac
}

# Whether the thing is here.
have() {
  case "$1" in
    /*) [ -e "$1" ] ;;
    libfuzzer) compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" > /dev/null ;;
    *) command -v "$1" > /dev/null ;;
  esac
}

# Installs, in one go, the packages of the things that are missing.
install_missing() {
  local thing packages=()
  for thing in "$@"; do have "$thing" || packages+=("$(package_of "$thing")"); done
  [ ${#packages[@]} -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${packages[@]}" | grep -q ':i386$'; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${packages[@]}"
}

# The things a step needs: its "# needs:" line.
needs_of() { sed -n 's/^# needs: //p' "$1"; }

# made NAME COMMAND...: runs the command once a CI run; later calls, from
# this step or another, find it made.
made() {
  local name=$1
  shift
  [ -e "$ci_made/$name" ] && return 0
  "$@" && touch "$ci_made/$name"
}

# The native build in build/, with the compile commands clang-tidy reads.
native_build() {
  made native cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null &&
    made native-built cmake --build build -j "$jobs"
}

# The Windows build of KIND (win64 or win32) in build/KIND, with the
# program that holds a file open for the tests under Wine.
windows_build() {
  local kind=$1 toolchain=cmake/mingw-w64-x86_64.cmake
  [ "$kind" = win32 ] && toolchain=cmake/mingw-w64-i686.cmake
  made "$kind" cmake -S . -B "build/$kind" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null &&
    made "$kind-built" cmake --build "build/$kind" -j "$jobs" --target all hold_file
}

# The three packages in build/packages, with their checksums checked.
packages_built() {
  native_build && made packages sh -c 'make packages > /dev/null &&
    cat build/packages/SHA256SUMS && cd build/packages && sha256sum -c --quiet SHA256SUMS'
}

# A fresh Wine folder for ARCH (wine64 or wine), so that Wine's own
# first-run messages reach no test.
wine_prefix() {
  export WINEDEBUG=-all WINEPREFIX="$ci_made/wine-$1"
  made "wine-$1" sh -c "'/usr/lib/wine/$1' wineboot --init > /dev/null 2>&1 || true"
}
