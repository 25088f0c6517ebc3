#!/usr/bin/env bash
# Installs what is missing, checks the formatting and that no file includes a layer above its own,
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, with ThreadSanitizer (the
# concurrency tests), Release (warnings as errors) and the parsers' fuzz targets, starts the
# services the tests need, runs the fuzz targets for a few seconds each, runs every test through
# CTest, then runs the concurrency tests again under ThreadSanitizer. Exits non-zero on any
# failure; services stop on every exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"

if [ -z "${OV_TEST_SESSION:-}" ]; then
  # Each phase's time, printed at the end (scripts/phase-times.sh).
  export OV_PHASE_TIMES="$root/build/phase-times"
  mkdir -p build; : >"$OV_PHASE_TIMES"
  source scripts/phase-times.sh
  phase "install what is missing"
  bash scripts/install-deps.sh
  # Every test runs inside one private D-Bus session (keyring, notifications).
  export OV_TEST_SESSION=1
  exec dbus-run-session -- bash "$root/test.sh" "$@"
fi

jobs="$(nproc)"
# The compiler cache serves every checkout of the project, wherever it lies: paths are hashed
# relative to the checkout and the build folder's own path is left out of the hash.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"

source scripts/phase-times.sh
phase "format and layers"
bash scripts/check-format.sh
bash scripts/check-layers.sh
gen=(-G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

# The sanitizer builds link the layers as shared libraries: the test executables then share one
# copy of the application's code (links in seconds, a tenth of the disk). They are compiled with
# clang, which compiles unoptimised, instrumented code in a little over half the time GCC takes;
# GCC's warnings are still errors in the Release build (see docs/ARCHITECTURE.md, "Tests").
san=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
phase "build (address, undefined)"
cmake -S . -B build/asan "${gen[@]}" "${san[@]}" -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE="address;undefined" \
  -DOV_BUILD_BENCH=OFF -DOV_SHARED_LAYERS=ON >/dev/null
cmake --build build/asan -j "$jobs"

# Only what the concurrency tests need: the layers their files reach (not the screens above
# them), and not the local back end, a program of its own which the sanitizer build has made.
phase "build (thread)"
cmake -S . -B build/tsan "${gen[@]}" "${san[@]}" -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=thread -DOV_BUILD_BENCH=OFF \
  -DOV_SHARED_LAYERS=ON -DOV_LOCAL_BACKEND="$root/build/asan/tools/local-backend/ov-local-backend" >/dev/null
cmake --build build/tsan -j "$jobs" --target ov_tsan_tests

# What ./run.sh builds (the same folder), warnings as errors, and the benchmarks, which are only
# meaningful optimised. The tests are not built here: they run in the sanitizer builds (see
# docs/ARCHITECTURE.md, "Tests", for why not in Release too).
phase "build (release)"
cmake -S . -B build/release "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"

phase "build (fuzz targets, clang)"
cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$jobs"

# Services: each tests/services/*.sh defines start_<name> and stop_<name> and adds <name>
# to OV_SERVICES; they export what the tests need (DISPLAY, PULSE_SERVER, endpoints, ...).
# scripts/with-test-services.sh starts them (inside the D-Bus session above) and runs the tests.
export OV_RUN_DIR="$root/build/run"
rm -rf "$OV_RUN_DIR"; mkdir -p "$OV_RUN_DIR"
phase "services"
exec bash scripts/with-test-services.sh bash -c '
  source scripts/phase-times.sh
  status=0
  phase "fuzz (every seed, then 5 s of new inputs per parser)"
  bash tests/fuzz/run.sh build/fuzz 5 || status=1
  # Half again as many tests as cores: with one a core, a quarter of the cores stood idle while
  # tests waited on their servers, their timers and the X server.
  phase "tests (address, undefined)"
  ctest --test-dir build/asan -j "$(($1 * 3 / 2))" --output-on-failure --timeout 600 || status=1
  # A process under ThreadSanitizer sleeps a second at its exit while its other threads still run
  # (atexit_sleep_ms, where races with what exit tears down show), a second of every test spent
  # idle: three times as many tests as cores keep the cores busy through it (on two cores 2 min
  # 22 s against 3 min 9 s with twice as many).
  phase "tests (thread)"
  ctest --test-dir build/tsan -j "$(($1 * 3))" --output-on-failure --timeout 600 -L tsan || status=1
  phase_times
  exit $status' _ "$jobs"
