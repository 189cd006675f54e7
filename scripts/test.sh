#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: once as a
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the serial port's tests under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() {  # name, extra cmake options... [-- tests regex, targets: build and run only those]
  local dir="$top/build-$1"; shift
  local options=()
  while (($#)) && [[ "$1" != "--" ]]; do options+=("$1"); shift; done
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${options[@]}"
  if (($#)); then
    local tests="$2"; shift 2
    cmake --build "$dir" -j "$jobs" --target "$@"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 -R "$tests")
  else
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
  fi
}

echo "== test suite"
run_suite test
echo "== fuzzing the GIS engine's open paths for a minute (libFuzzer, ASan, UBSan)"
fuzz="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOTVEL_FUZZ=ON -DLOTVEL_BENCH=OFF
cmake --build "$fuzz" -j "$jobs" --target fuzz_open fuzz_pictures
corpus=$(mktemp -d)
cp "$top"/gisengine/fuzz/corpus/* "$corpus"/
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$fuzz/bin/fuzz_open" -max_total_time=60 \
  -max_len=40000 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz/" "$corpus"
rm -rf "$corpus"
echo "== fuzzing the picture library's header readers"
corpus=$(mktemp -d)
cp "$top"/zizadido/tests/corpus/* "$corpus"/
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$fuzz/bin/fuzz_pictures" -max_total_time=20 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$fuzz/" "$corpus"
rm -rf "$corpus"
echo "== test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DLOTVEL_SANITIZE=ON -DLOTVEL_BENCH=OFF
echo "== serial port tests under ThreadSanitizer"
# Only the serial port's own targets: its worker threads and the hand-over to
# the GUI thread are what this run is for.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite tsan -DLOTVEL_TSAN=ON -DLOTVEL_BENCH=OFF \
  -- '^(AfCircularBuffer|AfSafeSync|AfComPortCore|CoreOnPty|AfComPort)\.' \
  serial_buffer_tests serial_safesync_tests serial_core_tests serial_port_tests
