#!/usr/bin/env bash
# Builds and runs every test: the whole tree under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the concurrency tests again under
# ThreadSanitizer, then each fuzz target for a bounded time (clang; seconds
# per target from TARVO_FUZZ_SECONDS, default 20). Installs missing Debian
# packages first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVO_TEST_BUILD:-$root/build-test}
jobs=$(nproc)

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
ensure_packages "${TARVO_BUILD_PACKAGES[@]}"
ensure_locale de_DE.UTF-8

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp

echo "== ASan + UBSan build"
cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=address \
  -DTARVO_WITH_BENCHMARKS=ON
cmake --build "$build/asan" -j "$jobs"
ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure --timeout 300

echo "== TSan build of the concurrency tests"
cmake -S "$root" -B "$build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread \
  -DTARVO_WITH_QT=OFF
cmake --build "$build/tsan" -j "$jobs" --target platform_tests core_tests core_plant_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir "$build/tsan" -j "$jobs" -L concurrency --output-on-failure --timeout 300

echo "== Fuzz targets (clang, libFuzzer with ASan + UBSan)"
fuzz_build=$build/fuzz
fuzz_seconds=${TARVO_FUZZ_SECONDS:-20}
fuzzers=(archive count_file model_file parameter_file plant_slots viewer_run)
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DTARVO_WITH_FUZZERS=ON -DTARVO_WITH_QT=OFF -DTARVO_WITH_TESTS=OFF
cmake --build "$fuzz_build" -j "$jobs" --target fuzz_seeds "${fuzzers[@]/#/fuzz_}"
# The committed seeds are still what their writer writes.
rm -rf "$fuzz_build/seeds"
"$fuzz_build/fuzz/fuzz_seeds" "$fuzz_build/seeds"
diff -r "$root/fuzz/corpus" "$fuzz_build/seeds"

# One target: new inputs go to a scratch corpus, never into the repository;
# a crash, a leak, a hang, a failed check or a single allocation over 64 MB
# (no valid file of a few kilobytes needs one; a stated length believed would)
# leaves its input in the work folder.
run_fuzzer() {
  local name=$1 work=$fuzz_build/work/$1
  rm -rf "$work"
  mkdir -p "$work/corpus"
  if "$fuzz_build/fuzz/fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=64 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$root/fuzz/corpus/$name" \
      >"$work/log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}') inputs, no fault"
  else
    cat "$work/log"
    echo "fuzz_$name FAILED: input in $work"
    return 1
  fi
}
fuzz_pids=()
for name in "${fuzzers[@]}"; do
  run_fuzzer "$name" &
  fuzz_pids+=($!)
done
fuzz_failed=0
for pid in "${fuzz_pids[@]}"; do
  wait "$pid" || fuzz_failed=1
done
[ "$fuzz_failed" -eq 0 ]
