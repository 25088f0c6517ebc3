#!/usr/bin/env bash
# The compiler launcher: every compile goes through ccache.
#
# A compile that uses a precompiled header is looked up by the header's checksum. Clang writes the
# checkout's path into the compiled header, so its checksum differed in every checkout and a clone
# in another folder found none of the compiles that use it in the cache. After clang compiles a
# header, this writes beside it (<header>.pch.sum, which ccache reads instead of the header,
# CCACHE_PCH_EXTSUM) a checksum of what the header holds: the compiler, its options with the
# checkout's path taken out, and the header's text once the preprocessor has read it.
set -euo pipefail
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_PCH_EXTSUM=true
ccache="$1"
shift
"$ccache" "$@"

output="" emits=0 previous=""
for argument in "$@"; do
  [ "$previous" = "-o" ] && output="$argument"
  [ "$argument" = "-emit-pch" ] && emits=1
  previous="$argument"
done
[ "$emits" = 1 ] && [ -n "$output" ] || exit 0

# The same compile, preprocessed only: without its output, its dependency file and the PCH step.
compiler="$1"
shift
preprocess=()
skip=0
previous=""
for argument in "$@"; do
  if [ "$skip" = 1 ]; then
    skip=0
  elif [ "$argument" = "-o" ] || [ "$argument" = "-MT" ] || [ "$argument" = "-MF" ]; then
    skip=1
  elif [ "$argument" = "-MD" ] || [ "$argument" = "-c" ]; then
    :
  elif [ "$argument" = "-Xclang" ]; then
    :
  elif [ "$argument" = "-emit-pch" ] && [ "$previous" = "-Xclang" ]; then
    :
  elif [ "$previous" = "-Xclang" ]; then
    preprocess+=(-Xclang "$argument")
  else
    preprocess+=("$argument")
  fi
  previous="$argument"
done
base="${CCACHE_BASEDIR:-$PWD}"
sum="$output.sum.$$"
{
  "$compiler" --version
  printf '%s\n' "${preprocess[@]}" | sed "s|$base||g"
  "$compiler" "${preprocess[@]}" -E -P -o -
} | sha256sum | cut -d' ' -f1 >"$sum"
mv -f "$sum" "$output.sum"
