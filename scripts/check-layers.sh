#!/usr/bin/env bash
# Fails when a file of src/ includes a folder above its own layer. The order is the one the build
# uses (OV_LAYERS in cmake/OrbelVideo.cmake, lowest first), with the composition root
# (OV_COMPOSITION_ROOT) above every layer: a file may include its own folder and any lower one.
# A folder of src/ that the order does not name fails too, so a new one has to take its place.
# With a folder argument that tree is checked instead of src/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src="${1:-src}"

cmake_list() {
  sed -nE "s/^set\\($1 (.*)\\)\$/\\1/p" cmake/OrbelVideo.cmake
}
read -r -a layers <<<"$(cmake_list OV_LAYERS)"
root="$(cmake_list OV_COMPOSITION_ROOT)"
if ((${#layers[@]} == 0)) || [ -z "$root" ]; then
  echo "check-layers: no OV_LAYERS or OV_COMPOSITION_ROOT in cmake/OrbelVideo.cmake" >&2
  exit 1
fi
layers+=("$root")
declare -A rank
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
done

status=0
for dir in "$src"/*/; do
  folder="$(basename "$dir")"
  if [ -z "${rank[$folder]+set}" ]; then
    echo "$src/$folder: a folder the layer order in cmake/OrbelVideo.cmake does not name"
    status=1
  fi
done

# Every quoted include whose first part is a folder of src/: file, line, included path.
while IFS=: read -r file line included; do
  folder="${file#"$src"/}"
  folder="${folder%%/*}"
  target="${included%%/*}"
  if [[ "/$included" == */../* ]]; then
    echo "$file:$line: includes \"$included\": name the folder from src/, not through \"..\""
    status=1
    continue
  fi
  [ -n "${rank[$folder]+set}" ] && [ -n "${rank[$target]+set}" ] || continue
  if ((rank[$target] > rank[$folder])); then
    echo "$file:$line: includes \"$included\": $target is above $folder"
    status=1
  fi
done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' "$src" |
  sed -E 's/^([^:]+):([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2:\3/')

if ((status)); then
  echo "layers, lowest first: ${layers[*]}" >&2
fi
exit $status
