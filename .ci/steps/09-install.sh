#!/usr/bin/env bash
# Install: cmake --install puts exactly the tool, the manual page, the documents, the example and the completion; make install twice under umask 077 makes what all can read, and make uninstall leaves nothing it made and every folder that stood, after make clean too; without the rights one line says what to run; a user's build installed by root stays the user's.
# needs: cmake g++ make gzip git setpriv
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
prefix=$(mktemp -d)
cmake --install build --prefix "$prefix"
installed="./bin/sornel ./share/bash-completion/completions/sornel ./share/doc/sornel/changelog.gz \
./share/doc/sornel/copyright ./share/doc/sornel/examples/DEMO.LST ./share/man/man1/sornel.1.gz "
[ "$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')" = "$installed" ]
rm -rf "$prefix"
# make install twice (an upgrade) under umask 077, into a prefix where a
# folder stands before: what it makes others can read, and make uninstall
# leaves nothing it made, not even a folder, and every folder that stood.
prefix=$(mktemp -d)/usr
mkdir -p "$prefix/share/man/man1"
(umask 077 && make install PREFIX="$prefix" > /dev/null && make install PREFIX="$prefix" > /dev/null)
[ -x "$prefix/bin/sornel" ]
unreadable=$(find "$prefix" -mindepth 1 ! -path "$prefix/share" ! -path "$prefix/share/man*" \
  \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) \))
[ -z "$unreadable" ] || { echo "make install under umask 077 made these unreadable: $unreadable"; exit 1; }
make uninstall PREFIX="$prefix" > /dev/null
left=$(cd "$prefix" 2> /dev/null && find . | sort | tr "\n" " " || true)
[ "$left" = ". ./share ./share/man ./share/man/man1 " ] ||
  { echo "make uninstall left, or took what stood before: $left"; exit 1; }
rm -rf "$(dirname "$prefix")"

# As README has it: a user builds, root installs what was built and takes
# it away again, and the build stays the user's, make clean included.
if [ "$(id -u)" != 0 ]; then
  echo "skipped: an install by root into a user's build needs root"
  exit 0
fi
user_tree=$CI_WORK/user-tree
mkdir "$user_tree"
work_tree_archive | tar -x -C "$user_tree"
chown -R 65534:65534 "$user_tree"
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$user_tree" "$@"; }
as_user make -C "$user_tree" build CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release -DSORNEL_TESTS=OFF" \
  > "$CI_WORK/user-build.log" 2>&1 || { tail -n 30 "$CI_WORK/user-build.log"; exit 1; }
prefix=$CI_WORK/scratch-prefix/usr
make -C "$user_tree" install PREFIX="$prefix" > /dev/null
[ -x "$prefix/bin/sornel" ] || { echo "make install put no sornel in $prefix"; exit 1; }
owned=$(find "$user_tree" -user root)
[ -z "$owned" ] || { echo "after make install, root owns in the user's build: $owned"; exit 1; }
as_user make -C "$user_tree" clean > /dev/null || { echo "make clean failed for the user after the install"; exit 1; }
# Without the rights, one line says what to run, and nothing goes.
said=$(as_user make -s -C "$user_tree" uninstall PREFIX="$prefix" 2> /dev/null) &&
  { echo "make uninstall without the rights ended with 0"; exit 1; }
[ "$said" = "$prefix may not be written: sudo make uninstall" ] ||
  { echo "make uninstall without the rights said: $said"; exit 1; }
[ -x "$prefix/bin/sornel" ] || { echo "make uninstall without the rights took the tool"; exit 1; }
make -C "$user_tree" uninstall PREFIX="$prefix" > /dev/null
[ ! -e "$prefix" ] || { echo "make uninstall after make clean left: $(find "$prefix")"; exit 1; }
echo "a user's build, installed by root and taken away again after make clean, stays the user's"
