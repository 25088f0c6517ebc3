#!/usr/bin/env bash
# Runs a command inside the test services of ./test.sh (one private D-Bus session, the X server,
# PulseAudio, the keyring and the object store), with the sanitizer options the tests use.
# For a focused loop: scripts/with-test-services.sh ctest --test-dir build/asan -R Writer
# Services stop when the command ends; its exit status is returned.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${OV_TEST_SESSION:-}" ]; then
  export OV_TEST_SESSION=1
  exec dbus-run-session -- bash "$root/scripts/with-test-services.sh" "$@"
fi
OV_SERVICES=()
own_run_dir=""
if [ -z "${OV_RUN_DIR:-}" ]; then
  OV_RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/ov-run.XXXXXX")"
  own_run_dir="$OV_RUN_DIR"
fi
export OV_RUN_DIR
mkdir -p "$OV_RUN_DIR"
for f in "$root"/tests/services/*.sh; do
  [ -e "$f" ] && source "$f"
done
started=()
status=1
stop_services() {
  local i
  for ((i=${#started[@]}-1; i>=0; i--)); do
    "stop_${started[$i]}" || true
  done
  # The services' folder (object store data, logs) goes when the command passed; after a failure
  # its logs stay for reading.
  if [ -n "$own_run_dir" ]; then
    if [ "$status" -eq 0 ]; then rm -rf "$own_run_dir"; else echo "service logs kept in $own_run_dir" >&2; fi
  fi
}
trap stop_services EXIT
cd "$root"
for s in "${OV_SERVICES[@]}"; do
  echo "== start $s" >&2
  "start_$s" >&2
  started+=("$s")
done
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1}"
set +e
"$@"
status=$?
set -e
exit $status
