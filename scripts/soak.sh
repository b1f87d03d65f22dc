#!/usr/bin/env bash
# Soak of the controller: the substitute plant and Tarvo at a short cycle
# period, the model read and the loop closed (so both solvers run in every
# cycle), the console up on the offscreen platform, for many cycles (20,000
# cross the 600-slot history rings more than 30 times). Prints Tarvo's
# resident size every 1,000 cycles and ends with exactly these two lines:
#     ratio RSS end/1000 cycles: X
#     ratio RSS growth/log bytes: X
# the second being the growth of the resident size from cycle 1,000 to the end
# over the bytes of text the message log gained meanwhile (Tarvo counts them).
# The log is kept whole for the program's life, so the first ratio grows with
# the run's length whether or not anything leaks; only the growth beyond the
# log's own text is a fault. Fails when the second is above 1.3 (or the log
# gained nothing to set the growth against), when the solvers do not run, or
# when Tarvo ends early.
#
#   scripts/soak.sh [--cycles N] [--period-ms N] [--stress N] [--asan] [--keep]
#
#   --cycles N      cycles to run, 1000 or more (default 20000)
#   --period-ms N   the cycle's period, 1..20000 (default 50; the plant uses the same)
#   --stress N      N busy processes run beside the soak for its whole length,
#                   the case of a loaded machine (default 0; try $(nproc))
#   --asan          build and run under AddressSanitizer (use fewer cycles)
#   --keep          keep the temporary data folder and the logs
#
# Not part of scripts/test.sh: at 50 ms 20,000 cycles take about 17 minutes
# (longer on a machine too busy to keep the period).
# The data folder, the lock folder and the plant link are private to the run:
# the script runs itself in a mount namespace of its own with an empty
# /dev/shm when the system allows it (root, or unprivileged user namespaces),
# so a plant or tests elsewhere on the machine neither see nor disturb it.
set -euo pipefail
# The whole script is read before it runs (braces to the end), so editing it
# during a run does not disturb the run.
{
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CYCLES=20000
PERIOD_MS=50
STRESS=0
ASAN=0
KEEP=0

say() { printf 'soak: %s\n' "$*"; }
fail() { printf 'soak: %s\n' "$*" >&2; exit 1; }

args=("$@")
while [[ $# -gt 0 ]]; do
    case "$1" in
        --cycles) CYCLES="${2:?}"; shift 2 ;;
        --period-ms) PERIOD_MS="${2:?}"; shift 2 ;;
        --stress) STRESS="${2:?}"; shift 2 ;;
        --asan) ASAN=1; shift ;;
        --keep) KEEP=1; shift ;;
        # The comment at the top, up to its first line that is not one.
        -h|--help) awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) fail "unknown option $1 (see --help)" ;;
    esac
done
[[ "$CYCLES" =~ ^[0-9]+$ && "$CYCLES" -ge 1000 ]] || fail "--cycles must be 1000 or more"
[[ "$PERIOD_MS" =~ ^[0-9]+$ && "$PERIOD_MS" -ge 1 && "$PERIOD_MS" -le 20000 ]] || fail "--period-ms must be 1..20000"
[[ "$STRESS" =~ ^[0-9]+$ && "$STRESS" -le 1024 ]] || fail "--stress must be 0..1024"

# --- a plant link of our own -------------------------------------------------------
if [[ -z "${TARVO_SOAK_PRIVATE:-}" ]]; then
    userns=()
    [[ "$(id -u)" -ne 0 ]] && userns=(--map-root-user)
    if unshare --mount "${userns[@]}" true 2>/dev/null; then
        exec unshare --mount "${userns[@]}" env TARVO_SOAK_PRIVATE=1 "${BASH_SOURCE[0]}" "${args[@]}"
    fi
    say "warning: no private mount namespace; the run shares this machine's plant link"
    TARVO_SOAK_PRIVATE=shared
fi
if [[ "$TARVO_SOAK_PRIVATE" == 1 ]]; then
    mount -t tmpfs -o mode=1777 soak-shm /dev/shm || fail "cannot mount a private /dev/shm"
fi
# Where the programs take a suffix override for the plant link, use one too.
export TARVO_PLANT_SUFFIX="soak$$"

# --- build ----------------------------------------------------------------------------
if [[ "$ASAN" == 1 ]]; then
    BUILD="$ROOT/build-soak-asan"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=address \
        -DTARVO_WITH_TESTS=OFF -DTARVO_WITH_BENCHMARKS=OFF >/dev/null
    # stdbuf preloads a library of its own ahead of the sanitizer's runtime.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp"
else
    BUILD="$ROOT/build-soak"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SANITIZE= \
        -DTARVO_WITH_TESTS=OFF -DTARVO_WITH_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target Tarvo tarvo-plant >/dev/null
TARVO="$BUILD/controller/console/Tarvo"
PLANT="$BUILD/tools/tarvo-plant"

# --- data folder ------------------------------------------------------------------
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarvo-soak.XXXXXX")"
export JT_HOME="$WORK/Jt"
export XDG_RUNTIME_DIR="$WORK/run"  # the one-instance lock
mkdir -p "$JT_HOME/PLT" "$JT_HOME/MHE" "$JT_HOME/MPC" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$PLANT" --write-model "$JT_HOME/test.txt" >/dev/null

PLANT_PID=""
TARVO_PID=""
STRESS_PIDS=()
# shellcheck disable=SC2317  # called by the traps
cleanup() {
    for pid in "$TARVO_PID" "$PLANT_PID" "${STRESS_PIDS[@]}"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [[ "$KEEP" == 1 ]]; then say "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq "$STRESS"); do
    # A busy loop of its own at the ordinary priority (Tarvo runs in background mode).
    bash -c 'while :; do :; done' &
    STRESS_PIDS+=($!)
done

stdbuf -oL "$PLANT" --period-ms "$PERIOD_MS" >"$WORK/plant.log" 2>&1 &
PLANT_PID=$!
for _ in $(seq 100); do
    grep -q '^tarvo-plant: blocks' "$WORK/plant.log" 2>/dev/null && break
    kill -0 "$PLANT_PID" 2>/dev/null || fail "the plant did not start: $(cat "$WORK/plant.log")"
    sleep 0.1
done
grep -q '^tarvo-plant: blocks' "$WORK/plant.log" || fail "the plant did not come up"

QT_QPA_PLATFORM=offscreen TARVO_CYCLE_MS="$PERIOD_MS" TARVO_CLOSED_LOOP=1 TARVO_LOG_BYTES="$WORK/log-bytes" \
    "$TARVO" >"$WORK/tarvo.log" 2>&1 &
TARVO_PID=$!
say "Tarvo pid $TARVO_PID, plant pid $PLANT_PID, period $PERIOD_MS ms, $CYCLES cycles, $STRESS busy processes beside, data in $WORK"

# --- watch -----------------------------------------------------------------------------
# Cycles from the count file (the record number, 1..63999, then 1 again).
record_number() { od -An -tu2 -N2 "$JT_HOME/NUM7X5.txt" 2>/dev/null | tr -d ' ' || true; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$TARVO_PID/status" 2>/dev/null || true; }
log_bytes() { tr -d ' \n' <"$WORK/log-bytes" 2>/dev/null || true; }
# The estimator's initial residual norm in record n (r1MHE, the 15th double):
# 0 when its solver did not run. Tarvo itself ends at start when the closed
# loop is asked for and the model cannot be read; in closed loop the
# controller's solver runs in every cycle whose estimate succeeds.
estimator_solved() { od -An -tf8 -j 112 -N 8 "$JT_HOME/MHE/$1.txt" 2>/dev/null | awk '{ exit !($1 != 0) }'; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }

cycles=0
last=0
rss_1000=""
bytes_1000=""
next_report=1000
stalled=0
start=$SECONDS
while (( cycles < CYCLES )); do
    sleep 1
    kill -0 "$TARVO_PID" 2>/dev/null || { tail -20 "$WORK/tarvo.log" >&2; fail "Tarvo ended after $cycles cycles"; }
    now="$(record_number)"
    [[ -z "$now" ]] && now=$last
    if (( now == last )); then
        (( ++stalled < 120 )) || fail "no cycle for 120 s after $cycles cycles"
        continue
    fi
    stalled=0
    (( cycles += now > last ? now - last : now + 63999 - last ))
    last=$now
    if (( cycles >= next_report )); then
        rss="$(rss_kb)"
        bytes="$(log_bytes)"
        if [[ -z "$rss_1000" ]]; then
            rss_1000=$rss
            bytes_1000=$bytes
            estimator_solved "$last" || fail "the estimator's solver did not run in cycle $cycles (no model?)"
        fi
        say "$(printf '%6d cycles  %5d s  RSS %s  log text %s' "$cycles" $((SECONDS - start)) "$(mb "$rss")" \
            "$(mb $((${bytes:-0} / 1024)))")"
        next_report=$(( (cycles / 1000 + 1) * 1000 ))
    fi
done
rss_end="$(rss_kb)"
bytes_end="$(log_bytes)"

kill -TERM "$TARVO_PID"
status=0
wait "$TARVO_PID" || status=$?
TARVO_PID=""

say "RSS at 1000 cycles: $(mb "$rss_1000"), log text $(mb $((bytes_1000 / 1024)))"
say "RSS at $cycles cycles: $(mb "$rss_end"), log text $(mb $((bytes_end / 1024)))"
say "$((SECONDS - start)) s for $cycles cycles of $PERIOD_MS ms, $STRESS busy processes beside"
ratio="$(awk -v a="$rss_end" -v b="$rss_1000" 'BEGIN { printf "%.2f", a / b }')"
growth="$(awk -v a="$rss_end" -v b="$rss_1000" -v c="$bytes_end" -v d="$bytes_1000" \
    'BEGIN { printf "%.2f", (c > d) ? (a - b) * 1024 / (c - d) : 0 }')"
verdict=0
if (( status != 0 )); then
    tail -40 "$WORK/tarvo.log" >&2
    say "Tarvo ended with status $status" >&2
    verdict=1
fi
if (( ${bytes_end:-0} <= ${bytes_1000:-0} )); then
    say "by Tarvo's count the message log gained no text after cycle 1,000: no growth to set the memory against" >&2
    verdict=1
elif ! awk -v r="$growth" 'BEGIN { exit !(r <= 1.3) }'; then
    say "memory grew by more than 1.3 times the log's text (limit of the second ratio)" >&2
    verdict=1
fi
(( verdict == 0 )) && say "passed"
echo "ratio RSS end/1000 cycles: $ratio"
echo "ratio RSS growth/log bytes: $growth"
exit "$verdict"
}
