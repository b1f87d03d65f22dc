#!/usr/bin/env bash
# Builds the controller and the substitute plant, prepares the data folder,
# starts the plant in the background and runs Tarvo; the plant stops when
# Tarvo ends. Debian 12; installs the packages it misses.
#
#   scripts/run.sh                                         on a desktop
#   xvfb-run -a -s "-screen 0 1600x900x24" scripts/run.sh  without a display
#
# The data folder is $JT_HOME, else ~/Jt.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

say() { printf 'run.sh: %s\n' "$*"; }
fail() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

# Tarvo is a desktop program: without a display it could only fail later,
# and obscurely.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    cat >&2 <<'MSG'
run.sh: no display ($DISPLAY and $WAYLAND_DISPLAY are empty).
Run it on a desktop session, or under a virtual X server:
    xvfb-run -a -s "-screen 0 1600x900x24" scripts/run.sh
(xvfb-run comes with the Debian packages xvfb and xauth.)
MSG
    exit 2
fi

# One Tarvo per user, whatever its data folder or plant link: a second one
# would end at once. Tarvo holds an exclusive lock (flock) on this file for
# as long as it runs; asking for the same lock tells whether one runs, before
# any build. (A lock file that cannot be opened stops Tarvo no more than it
# stops this script: only a lock held elsewhere, exit code 75, refuses.)
INSTANCE_LOCK="${XDG_RUNTIME_DIR:-/tmp}/{A6637773-506D-4570-821A-251D2DBC866BZYZ}.lock"
refuse_if_running() {
    local rc=0
    [[ -f "$INSTANCE_LOCK" ]] || return 0
    flock -n -E 75 "$INSTANCE_LOCK" true 2>/dev/null || rc=$?
    if [[ $rc -eq 75 ]]; then
        fail "Tarvo is already running for $(id -un) (it holds $INSTANCE_LOCK); close it first"
    fi
}
refuse_if_running

# --- packages -----------------------------------------------------------------
# shellcheck source=scripts/packages.sh
source "$ROOT/scripts/packages.sh"
ensure_packages "${TARVO_RUN_PACKAGES[@]}"

# --- build ----------------------------------------------------------------------
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SANITIZE= \
    -DTARVO_WITH_TESTS=OFF -DTARVO_WITH_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" --target Tarvo tarvo-plant Pendrel
TARVO="$BUILD/controller/console/Tarvo"
PLANT="$BUILD/tools/tarvo-plant"

# --- data folder ------------------------------------------------------------------
# The controller creates no folders; they must exist before it starts.
export JT_HOME="${JT_HOME:-$HOME/Jt}"
mkdir -p "$JT_HOME/PLT" "$JT_HOME/MHE" "$JT_HOME/MPC"
if [[ ! -f "$JT_HOME/test.txt" ]]; then
    "$PLANT" --write-model "$JT_HOME/test.txt"
fi

# Once more: one may have started during the build.
refuse_if_running

# --- plant ------------------------------------------------------------------------
# The plant samples at Tarvo's period: with the developer setting
# TARVO_CYCLE_MS (which Tarvo takes as strtol reads it, 1..20000) the plant
# gets the same one, or a controller faster than its plant sees each sample
# over and over and moves the inputs again and again on the same news.
PLANT_ARGS=()
if [[ -n "${TARVO_CYCLE_MS:-}" ]]; then
    if [[ "$TARVO_CYCLE_MS" =~ ^[[:space:]]*[+]?0*([0-9]{1,5})$ ]] &&
        (( 10#${BASH_REMATCH[1]} >= 1 && 10#${BASH_REMATCH[1]} <= 20000 )); then
        PLANT_ARGS=(--period-ms "$((10#${BASH_REMATCH[1]}))")
    else
        say "TARVO_CYCLE_MS=$TARVO_CYCLE_MS is not 1..20000: Tarvo ignores it, and the plant keeps its 20000 ms"
    fi
fi

PLANT_LOG="$BUILD/tarvo-plant.log"
PLANT_PID=""
TARVO_PID=""
# Whatever ends this script ends the plant, and says so; a plant that ended
# on its own is reported with its status.
# shellcheck disable=SC2317  # called by the traps
stop_plant() {
    [[ -n "$PLANT_PID" ]] || return 0
    local rc=0
    if kill -0 "$PLANT_PID" 2>/dev/null; then
        kill -TERM "$PLANT_PID" 2>/dev/null || true
        wait "$PLANT_PID" 2>/dev/null || true
        say "plant stopped"
    else
        wait "$PLANT_PID" 2>/dev/null || rc=$?
        say "plant had ended by itself (status $rc; see $PLANT_LOG)"
    fi
    PLANT_PID=""
}
# A signal to this script (Ctrl+C in its terminal, a kill, a closed terminal)
# first closes Tarvo in order (it finishes its cycle and saves its
# parameters; TERM, since a program started in the background by a script
# may ignore INT until it sets its own handler), then the exit stops the plant.
# shellcheck disable=SC2317  # called by the traps
on_signal() {
    trap '' INT TERM HUP
    if [[ -n "$TARVO_PID" ]] && kill -0 "$TARVO_PID" 2>/dev/null; then
        kill -TERM "$TARVO_PID" 2>/dev/null || true
        wait "$TARVO_PID" 2>/dev/null || true
    fi
    exit "$1"
}
trap stop_plant EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# Line-buffered, so the log shows the plant's first line as soon as its
# blocks exist; Tarvo must not start before that, or it finds no plant.
# A session of its own keeps Ctrl+C from the plant: this script stops it
# once Tarvo has closed.
setsid stdbuf -oL "$PLANT" "${PLANT_ARGS[@]}" >"$PLANT_LOG" 2>&1 &
PLANT_PID=$!
for _ in $(seq 100); do
    grep -q '^tarvo-plant: blocks' "$PLANT_LOG" 2>/dev/null && break
    kill -0 "$PLANT_PID" 2>/dev/null || fail "the plant did not start: $(cat "$PLANT_LOG")"
    sleep 0.1
done
grep -q '^tarvo-plant: blocks' "$PLANT_LOG" || fail "the plant did not come up (see $PLANT_LOG)"
say "plant running (pid $PLANT_PID, period ${PLANT_ARGS[1]:-20000} ms, output in $PLANT_LOG); data folder $JT_HOME"

# --- controller ------------------------------------------------------------------
# In the background, so that this script's traps run while Tarvo does.
"$TARVO" &
TARVO_PID=$!
status=0
wait "$TARVO_PID" || status=$?
TARVO_PID=""
exit "$status"
