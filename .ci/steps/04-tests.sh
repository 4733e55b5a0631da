#!/usr/bin/env bash
# Tests: make test, the README's command, in the tree the builds step made.
# needs: cmake g++ make /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr bindfs
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
make test
