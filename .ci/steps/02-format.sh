#!/usr/bin/env bash
# Format: every source as .clang-format formats it.
# needs: git clang-format
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.h')
