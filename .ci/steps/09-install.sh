#!/usr/bin/env bash
# Install: cmake --install puts exactly the tool, the manual page, the documents, the example and the completion; make uninstall leaves nothing make install made.
# needs: cmake g++ make gzip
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
