#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
# With file arguments only those are checked; otherwise every tracked source file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h' | grep -v '/node_modules/')
fi
((${#files[@]})) || exit 0
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/ov-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/ov-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/ov-format.$$
  echo "run: clang-format -i <file>" >&2
  exit 1
fi
rm -f /tmp/ov-format.$$
