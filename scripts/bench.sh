#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each of them, printing its closing
# lines; the whole output of each stays in <build>/bench-output/<name>.txt
# (its tables and summary; the machine's description and Qt's notes go to
# <name>.stderr.txt).
# Installs missing Debian packages first (Ceres Solver among them, the outside
# peer of the estimator and the controller).
#   TARVO_BENCH_BUILD  build folder (default build-bench)
#   TARVO_BENCH_JOBS   parallel compile jobs (default: all cores)
# Any arguments go to every benchmark (e.g. --benchmark_filter=...).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVO_BENCH_BUILD:-$root/build-bench}
jobs=${TARVO_BENCH_JOBS:-$(nproc)}
benches=(estimation_bench bounded_solver_bench form_pages_bench messages_page_bench)

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
ensure_packages "${TARVO_BENCH_PACKAGES[@]}"

echo "== Release build of the benchmarks"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_WITH_BENCHMARKS=ON \
  -DTARVO_WITH_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${benches[@]}"

# The closing lines of one benchmark's output: its own summary after the
# table, or the table's rows where it prints none.
closing_lines() {
  local plain summary
  plain=$(sed 's/\x1b\[[0-9;]*m//g' "$1")
  summary=$(awk '/^-+$/ || /^Benchmark +Time/ || $2 ~ /^-?[0-9.]+$/ || NF == 0 { next } { print }' <<<"$plain")
  if [ -n "$summary" ]; then
    printf '%s\n' "$summary"
  else
    awk '$2 ~ /^-?[0-9.]+$/ { printf "%s %s %s\n", $1, $2, $3 }' <<<"$plain"
  fi
}

out=$build/bench-output
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
failed=0
for bench in "${benches[@]}"; do
  echo "== $bench (whole output in $out/$bench.txt)"
  if "$build/benchmarks/$bench" "$@" >"$out/$bench.txt" 2>"$out/$bench.stderr.txt"; then
    closing_lines "$out/$bench.txt"
  else
    tail -n 20 "$out/$bench.txt" "$out/$bench.stderr.txt"
    echo "$bench FAILED"
    failed=1
  fi
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$failed" -eq 0 ]
