#!/usr/bin/env bash
# Install: cmake --install puts exactly the tool, the manual page, the documents, the example and the completion; make uninstall leaves nothing make install made; a user's build installed by root stays the user's.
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
# make install and make uninstall: nothing left, not even a folder install made.
prefix=$(mktemp -d)/usr
make install PREFIX="$prefix" > /dev/null
[ -x "$prefix/bin/sornel" ]
make uninstall > /dev/null
[ ! -e "$prefix" ] || { echo "make uninstall left: $(find "$prefix")"; exit 1; }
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
make -C "$user_tree" uninstall > /dev/null
[ ! -e "$prefix" ] || { echo "make uninstall left: $(find "$prefix")"; exit 1; }
as_user make -C "$user_tree" clean > /dev/null || { echo "make clean failed for the user after the install"; exit 1; }
echo "a user's build, installed by root and taken away again, stays the user's"
