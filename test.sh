#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, starts
# the services the tests need, runs every test through CTest, then runs the concurrency tests
# again under ThreadSanitizer. Exits non-zero on any failure; services stop on every exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"

if [ -z "${OV_TEST_SESSION:-}" ]; then
  bash scripts/install-deps.sh
  # Every test runs inside one private D-Bus session (keyring, notifications).
  export OV_TEST_SESSION=1
  exec dbus-run-session -- bash "$root/test.sh" "$@"
fi

jobs="$(nproc)"

echo "== format"
bash scripts/check-format.sh
gen=(-G Ninja -DOV_WERROR=ON -DOV_BUILD_BENCH=ON)

echo "== build (address, undefined)"
cmake -S . -B build/asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE="address;undefined" >/dev/null
cmake --build build/asan -j "$jobs"

echo "== build (thread)"
cmake -S . -B build/tsan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=thread -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target ov_tsan_tests

# Services: each tests/services/*.sh defines start_<name> and stop_<name> and adds <name>
# to OV_SERVICES; they export what the tests need (DISPLAY, PULSE_SERVER, endpoints, ...).
OV_SERVICES=()
export OV_RUN_DIR="$root/build/run"
rm -rf "$OV_RUN_DIR"; mkdir -p "$OV_RUN_DIR"
for f in tests/services/*.sh; do
  [ -e "$f" ] && source "$f"
done
started=()
stop_services() {
  local i
  for ((i=${#started[@]}-1; i>=0; i--)); do
    "stop_${started[$i]}" || true
  done
}
trap stop_services EXIT
for s in "${OV_SERVICES[@]}"; do
  echo "== start $s"
  "start_$s"
  started+=("$s")
done

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

status=0
echo "== tests (address, undefined)"
(cd build/asan && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
echo "== tests (thread)"
(cd build/tsan && ctest -j "$jobs" --output-on-failure --timeout 600 -L tsan) || status=1
exit $status
