#!/usr/bin/env bash
# Tests: make test, the README's command, last in a whole run so that its summary closes the log.
# needs: cmake g++ make /usr/include/gtest/gtest.h setfacl prlimit losetup unshare chroot chattr
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
make test
