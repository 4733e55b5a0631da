#!/usr/bin/env bash
# Layers: each folder of the sources includes only its own and the folders below it, and within the filter the walk never includes the filter, nor the reader either.
# needs: git
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
layers=(run filter output failure platform)
# A folder's rank: 1 for the top layer; 0 for main, the end-to-end tests,
# the fuzz targets and the test helpers, above every layer.
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo $((i + 1)); return; }; done
  echo 0
}
# Within a folder, units that depend one way too, each on the ones after it.
units=(src/filter/junk_filter src/filter/kept_walk src/filter/line_reader)
unit_rank() {
  local i
  for i in "${!units[@]}"; do [ "${units[$i]}" = "${1%.*}" ] && { echo $((i + 1)); return; }; done
  echo 0
}
# The layer folder of a path below src/ or tests/: its second part.
layer_of() { local rest=${1#*/}; [ "$rest" != "${rest#*/}" ] && echo "${rest%%/*}" || echo ""; }
# check_includes FILE [TEXT]: the includes of FILE (read from TEXT, where
# given), each of its own folder or one below, and of its own unit or one
# after it; how many, into checked. False, saying which, where one is not.
check_includes() {
  local file=$1 text=${2:-$1} own included path from_unit to_unit
  own=$(rank "$(layer_of "$file")")
  while read -r included; do
    # From the file's own folder when it is there (a relative include), else
    # from an include root, src/ or tests/; the build's generated headers
    # (version.h) include nothing.
    path=$(realpath -m --relative-to=. "$(dirname "$file")/$included")
    [ -e "$path" ] || path=src/$included
    [ -e "$path" ] || path=tests/$included
    [ -e "$path" ] || [ -e "cmake/$included.in" ] || { echo "$file includes $included, which is nowhere"; return 1; }
    [ -e "$path" ] || continue
    # A header of no layer (the tests' shared expectations) may serve any.
    [ -n "$(layer_of "$path")" ] || continue
    case "$path" in src/* | tests/*) ;; *) echo "$file includes $included, outside the sources"; return 1 ;; esac
    [ "$(rank "$(layer_of "$path")")" -ge "$own" ] ||
      { echo "$file includes $included, from $(layer_of "$path")/, a folder above its own"; return 1; }
    from_unit=$(unit_rank "$file") to_unit=$(unit_rank "$path")
    [ "$from_unit" = 0 ] || [ "$to_unit" = 0 ] || [ "$to_unit" -ge "$from_unit" ] ||
      { echo "$file includes $included, a unit above its own"; return 1; }
    checked=$((checked + 1))
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$text")
}
checked=0
for file in $(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h'); do
  check_includes "$file" || exit 1
done
echo "$checked includes, each of its own folder or one below"
# The check itself: the platform including the run, a relative include of
# it, and the walk including the filter, each refused.
spoilt=$(mktemp)
trap 'rm -f "$spoilt"' EXIT
for spoil in "src/platform/spoilt.cpp run/program_run.h" "src/platform/spoilt.cpp ../run/program_run.h" \
  "src/filter/kept_walk.h filter/junk_filter.h"; do
  printf '#include "%s"\n' "${spoil#* }" > "$spoilt"
  ! check_includes "${spoil%% *}" "$spoilt" > /dev/null ||
    { echo "the layers check let ${spoil%% *} include ${spoil#* }"; exit 1; }
done
echo "and refuses a platform source that includes the run, or the walk the filter"
