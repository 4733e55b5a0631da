#!/usr/bin/env bash
# Layers: each folder of the sources includes only its own and the folders below it.
# needs: git
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
layers=(run filter failure platform)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo $((i + 1)); return; }; done
  echo 0  # main, the end-to-end tests, the fuzz targets: above every layer
}
for file in $(git ls-files '*.cpp' '*.h'); do
  own=$(rank "$(basename "$(dirname "$file")")")
  for used in $(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$file"); do
    [ "$(rank "$used")" -ge "$own" ] || { echo "$file includes $used/, a folder above its own"; exit 1; }
  done
done
