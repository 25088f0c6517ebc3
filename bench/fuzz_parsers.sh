#!/usr/bin/env bash
# Runs each parser's fuzz target (tests/fuzz) for a few minutes and prints, per target, the
# inputs it ran, how fast, the new inputs it kept and what it found. Not a test: ./test.sh runs
# each target for 5 s; this is the longer look.
# Usage: bench/fuzz_parsers.sh [minutes per target, default 3]   (JOBS targets at once, default 4)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
minutes="${1:-3}"
jobs="${JOBS:-4}"
build=build/fuzz-bench
seconds="${FUZZ_SECONDS:-$((minutes * 60))}" # FUZZ_SECONDS: a quick look

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null || exit 1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Keeps going after a finding (each run in a child; a crash is saved and the fuzzing goes on).
run_one() {
  local name="$1" work="$build/work/$1" findings="$build/findings/$1"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  "$build/ov_fuzz_$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name" >"$build/$name.log" 2>&1
  local runs
  runs="$(grep -o 'exec/s: [0-9]*\|#[0-9]*' "$build/$name.log" | sed -n 's/^#//p' | tail -n 1)"
  printf '%-24s %6s %14s %10s %10s %9s\n' "$name" "${seconds}s" "${runs:-?}" "$((${runs:-0} / seconds))" \
    "$(find "$work" -type f | wc -l)" "$(find "$findings" -type f | wc -l)"
}

printf '%-24s %6s %14s %10s %10s %9s\n' target time executions 'exec/s' 'new inputs' findings
for seeds in tests/fuzz/corpus/*/; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  run_one "$(basename "$seeds")" &
done
wait
echo "findings (crashing inputs) are kept in $build/findings/<target>/"
