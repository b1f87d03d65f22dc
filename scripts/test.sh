#!/usr/bin/env bash
# Builds and runs every test: the whole tree under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the concurrency tests again under
# ThreadSanitizer. Installs missing Debian packages first.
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
cmake --build "$build/tsan" -j "$jobs" --target platform_tests core_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir "$build/tsan" -j "$jobs" -L concurrency --output-on-failure --timeout 300
