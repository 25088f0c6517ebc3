#!/usr/bin/env bash
# Runs every fuzz target of a build (tests/fuzz/CMakeLists.txt): first each seed of its corpus
# once, then new inputs for SECONDS seconds; all targets at once. Prints one line per target
# (executions, findings) and exits non-zero when any target crashed, leaked or hit undefined
# behaviour; the input that did it is kept in BUILD/findings/<target>/.
#   tests/fuzz/run.sh BUILD SECONDS [TARGET...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="$2"
shift 2
targets=("$@")
if ((${#targets[@]} == 0)); then
  for seeds in "$here"/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name="$1" fuzzer="$build/ov_fuzz_$1" seeds="$here/corpus/$1"
  local work="$build/work/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  # Every seed whole (they may be longer than the fuzzing length limit), then the fuzzing.
  if ! "$fuzzer" -close_fd_mask=1 -artifact_prefix="$findings/" "$seeds"/* >"$log" 2>&1 ||
    ! "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" >>"$log" 2>&1; then
    echo "fuzz $name: FAILED (log $log, input in $findings/)"
    tail -n 40 "$log" | sed "s/^/  $name | /"
    return 1
  fi
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  echo "fuzz $name: ${runs:-?} executions, no findings"
}

pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
