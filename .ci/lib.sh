# What the CI steps share: the packages they need, installed when missing,
# the run's work folder, and the builds they check, each made once a run and
# reused by the steps after it. Sourced by .ci/run and by each step.

ci_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The step running, by a path that holds wherever it was started from.
this_step=$ci_top/.ci/steps/$(basename "$0")
cd "$ci_top" || exit 1
jobs=$(nproc)
# The project's one version, as the checks expect it in what is built.
version=$(sed -n 's/^project(sornel VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

# The Debian package that brings each thing a step can need: a command, or a
# file named by its path. `.ci/run --needs` prints them for the steps named.
package_of() {
  case "$1" in
    clang++) echo clang ;;
    mandoc) echo mandoc ;;
    groff) echo groff-base ;;
    dpkg-deb) echo dpkg ;;
    dpkg-shlibdeps | dpkg-buildflags) echo dpkg-dev ;;
    prlimit | unshare | setpriv) echo util-linux ;;
    losetup) echo mount ;;
    x86_64-w64-mingw32-g++-posix) echo g++-mingw-w64-x86-64-posix ;;
    i686-w64-mingw32-g++-posix) echo g++-mingw-w64-i686-posix ;;
    x86_64-w64-mingw32-objdump) echo binutils-mingw-w64-x86-64 ;;
    i686-w64-mingw32-objdump) echo binutils-mingw-w64-i686 ;;
    /usr/lib/wine/wine64) echo wine64 ;;
    /usr/lib/wine/wine) echo wine32:i386 ;;
    /usr/include/gtest/gtest.h) echo libgtest-dev ;;
    /usr/include/benchmark/benchmark.h) echo libbenchmark-dev ;;
    /usr/bin/time) echo time ;;
    libfuzzer) echo libclang-rt-dev ;;
    setfacl | getfacl) echo acl ;;
    chattr) echo e2fsprogs ;;
    chroot) echo coreutils ;;
    diffoscope) echo diffoscope-minimal ;;
    strings | readelf) echo binutils ;;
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

# The things a step needs: its "# needs:" line, the one list of them.
needs_of() { sed -n 's/^# needs: //p' "$1"; }

# Installs, in one go, the packages of the things that are missing. Two runs
# on one machine take turns (a lock on apt-get's own file, which apt itself
# never locks), and wait for any other user of dpkg.
install_missing() {
  local thing packages=()
  for thing in "$@"; do have "$thing" || packages+=("$(package_of "$thing")"); done
  [ ${#packages[@]} -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  local wait=(-o DPkg::Lock::Timeout=900)
  (
    flock 9
    if printf '%s\n' "${packages[@]}" | grep -q ':i386$'; then
      dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    fi
    apt-get "${wait[@]}" update
    apt-get "${wait[@]}" install -y --no-install-recommends "${packages[@]}"
  ) 9< "$(command -v apt-get)"
}

# The run's work folder: what the builds record, the Wine folders, every
# step's scratch folders and TMPDIR. Made by the first script of a run (.ci/run,
# or a step run alone), and removed when that script ends, unless
# CI_KEEP_WORK=1. Readable by all, so that tests run as another user reach
# what is made in it.
ci_end() {
  local status=$? prefix server
  for prefix in "$CI_WORK"/wine-*; do
    [ -d "$prefix" ] || continue
    # Each Wine folder has a server, and a folder of its own in /tmp named by
    # the Wine folder's device and inode.
    server=/tmp/.wine-$(id -u)/server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
    WINEPREFIX=$prefix timeout 30 /usr/lib/wine/wineserver -k 2> /dev/null || true
    rm -rf "$server"
    rmdir "/tmp/.wine-$(id -u)" 2> /dev/null || true
  done
  if [ "${CI_KEEP_WORK:-}" = 1 ]; then
    echo "the run's work folder is kept: $CI_WORK"
  else
    rm -rf "$CI_WORK"
  fi
  exit "$status"
}

# Called by .ci/run and by a step, once it knows it will run.
start_work() {
  [ -z "${CI_WORK:-}" ] || return 0
  CI_WORK=$(mktemp -d "${TMPDIR:-/tmp}/sornel-ci.XXXXXX")
  chmod 0755 "$CI_WORK"
  mkdir -m 1777 "$CI_WORK/tmp"
  mkdir "$CI_WORK/made"
  export CI_WORK TMPDIR=$CI_WORK/tmp
  trap ci_end EXIT
}

# made NAME COMMAND...: runs the command once a CI run; later calls, from
# this step or another, find it made. A step that runs beside others waits
# for one of them that is making the same thing (a lock a name).
made() {
  local name=$1
  shift
  [ -e "$CI_WORK/made/$name" ] && return 0
  (
    flock 9
    [ -e "$CI_WORK/made/$name" ] && exit 0
    "$@" && touch "$CI_WORK/made/$name"
  ) 9> "$CI_WORK/made/$name.lock"
}

# The native build in build/: configured (enough for what reads its
# compile commands and generated files), and built.
native_configured() {
  made native cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON > /dev/null
}
native_build() {
  native_configured && made native-built cmake --build build -j "$jobs"
}

# The packages, made as a distribution makes them (warnings errors here),
# in the trees the Wine steps test too: build/deb, build/win64, build/win32,
# and build/packages with SHA256SUMS.
package_make() { make "$@" SORNEL_WERROR=ON > /dev/null; }
deb_built() { made deb package_make deb; }
zips_built() { made zips package_make zips; }
packages_built() {
  deb_built && zips_built && made packages sh -c 'make packages SORNEL_WERROR=ON > /dev/null &&
    cat build/packages/SHA256SUMS && cd build/packages && sha256sum -c --quiet SHA256SUMS'
}

# The Windows tree of KIND (win64 or win32): configured, or built with the
# program that holds a file open for the tests under Wine.
windows_configured() {
  [ -e "build/$1/CMakeCache.txt" ] || made "$1" make "configure-$1" SORNEL_WERROR=ON > /dev/null
}
windows_build() {
  zips_built && made "$1-hold-file" cmake --build "build/$1" -j "$jobs" --target hold_file
}

# A Wine folder for ARCH (wine64 or wine), made at once, so that Wine's
# first-run messages reach no test; each step that runs Wine beside another
# has a folder of its own, and so a server of its own (wine_prefix ARCH
# [OWNER]).
wine_boot() {
  local log=$CI_WORK/wineboot-$2.log
  "/usr/lib/wine/$1" wineboot --init > "$log" 2>&1 ||
    { echo "wineboot failed for $1 (status $?), in $WINEPREFIX:"; tail -n 20 "$log"; return 1; }
}
wine_prefix() {
  local name=wine-${2:+$2-}$1
  export WINEDEBUG=-all WINEPREFIX="$CI_WORK/$name"
  made "$name" wine_boot "$1" "$name"
}

# The tracked files as they stand in the work tree, committed or not, as an
# archive on standard output: what the steps that build elsewhere build.
work_tree_archive() {
  local tree
  tree=$(git -c user.name=ci -c user.email=ci@localhost stash create)
  git archive "${tree:-HEAD}"
}

[ -n "${CI_DEFER_WORK:-}" ] || start_work
