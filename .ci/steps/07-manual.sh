#!/usr/bin/env bash
# Manual page: the source and the installed one clean under groff and mandoc, with the version.
# needs: cmake g++ make groff mandoc gzip
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
for page in doc/sornel.1 build/doc/sornel.1; do
  warnings=$( (groff -man -ww -z "$page"; mandoc -Tlint "$page") 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
grep -qF "\"Sornel $short_version\"" build/doc/sornel.1
